#pragma once
// The tuning values of the map widget, its markers and their icons, in one
// place. Distances are world units, map placements UI units, angles degrees.
#include <cstdint>
#include <string_view>

#include "engine/math.h"

namespace engine::map_hud {

// A squared distance (and an angle in radians) below which the centre, the
// heading or a marker counts as still: smaller changes place nothing again.
inline constexpr float ChangeThreshold = 1e-4f;
// The smallest meaningful length: ranges and height thresholds at or below
// it are off, and an edge placement shorter than it is not normalised.
inline constexpr float MinDistance = 1e-3f;
// A marker this close (squared) to the centre sits at the default placement.
inline constexpr float MinOffsetSquared = 1e-6f;
// The disc's edge in normalised units.
inline constexpr float UnitRadius = 1.0f;
// The map image's scale (percent) is Zoom / (range * scale): at the default
// range of 30 and scale 1 the image shows at its natural size.
inline constexpr float Zoom = 3000.0f;
// Added to the map image's rotation: the image's north is drawn up.
inline constexpr float MapRotationOffset = 0.0f;
// A marker's bearing in degrees becomes the placement angle in radians.
inline constexpr float AngleToRadians = kDegreesToRadians;
// +1: a marker to the right of the heading (positive bearing about the up
// axis) is placed right of the centre, so the map turns against the heading.
inline constexpr float AngleSign = 1.0f;
// The placement of a marker at the centre (normalised units).
inline constexpr Float2 DefaultPlacement = {0.0f, 0.0f};
// The centre and heading the widget starts from.
inline constexpr Float3 Origin = {0.0f, 0.0f, 0.0f};
inline constexpr Float3 ReferenceHeading = {0.0f, 0.0f, 1.0f};
// The world's vertical axis.
inline constexpr Float3 UpAxis = {0.0f, 1.0f, 0.0f};
// The screen direction an unrotated arrow points to (y grows downwards).
inline constexpr Float2 ArrowAxis = {0.0f, -1.0f};

}  // namespace engine::map_hud

namespace engine::map_hud {

// The sector indicator: a sum or a height below the map's minimum distance
// (MinDistance, also the smallest key span of the radius interpolation)
// counts as zero; a full turn in the bearing's unit.
inline constexpr float FullTurn = 360.0f;
// Defaults of the sector indicator and its sectors.
inline constexpr float SectorNearRadius = 7.5f;
inline constexpr float SectorFarLimit = 60.0f;
inline constexpr float SectorStartAngle = -45.0f;
inline constexpr float SectorEndAngle = 45.0f;
// The weight sums of a band or sector before its first update.
inline constexpr float UnsetWeightSum = -1.0f;

}  // namespace engine::map_hud

namespace engine::map_hud {

// Load requests: the texture level their groups are requested at, how
// often Wait pumps the loads (1 ms apart) before it gives up, and texts.
inline constexpr int32_t GroupLevel = 1;
// Textures with this flag never join a group (they are logged).
inline constexpr uint64_t TextureExcludedFlag = uint64_t{1} << 14;
inline constexpr int32_t LoadWaitPumps = 2000;
inline constexpr const char* LoadCancelledText = "the UI load request was destroyed before it finished";
inline constexpr const char* LoadWaitGaveUpText = "UI load request still pending after %d pumps";
inline constexpr const char* GroupTextureSkippedText = "texture %s cannot join a UI movie's texture group";

}  // namespace engine::map_hud

namespace engine::map_hud {

// Text translation: markup delimiters, the escaped comma, the argument
// separators of key lists (between found and unfound pieces), the framing
// of formatted argument keys, the format that takes an argument's tail as
// its key list, the reserved fonts, the font prefix and list separator.
inline constexpr char16_t MarkupOpen = u'<';
inline constexpr char16_t MarkupClose = u'>';
inline constexpr char16_t ArgumentEscape = u'/';
inline constexpr char16_t ArgumentTailMark = u'<';
inline constexpr std::u16string_view FoundPieceSeparator = u", ";
inline constexpr std::u16string_view MissingPieceSeparator = u" / ";
inline constexpr std::u16string_view ArgumentKeyOpen = u"";
inline constexpr std::u16string_view ArgumentKeyClose = u"";
inline constexpr std::u16string_view ListFormat = u"list";
inline constexpr const char* ReservedFonts[4] = {"$Default", "$Heading", "$Mono", "$Symbols"};
inline constexpr const char* FontPrefix = "font.";
inline constexpr const char* FontListSeparator = ",";
inline constexpr const char* UnterminatedBraceText = "text %s has a brace without its end";
inline constexpr const char* MissingArgumentText = "text %s has more braces than arguments";

}  // namespace engine::map_hud

namespace engine::map_hud {

// The video element: the suffix of its files and the display object's
// method called when playback ends.
inline constexpr const char* VideoFileSuffix = ".webm";
inline constexpr const char* VideoFinishedMethod = "onVideoFinished";

}  // namespace engine::map_hud

namespace engine::map_hud {

// The view texture pool's textures: their sizes and name pattern.
inline constexpr int32_t ViewTextureSizes[12][2] = {{256, 256},  {256, 256},  {256, 256},  {256, 256},
                                                    {512, 256},  {512, 256},  {512, 512},  {512, 512},
                                                    {1024, 512}, {1024, 512}, {1024, 1024}, {1024, 1024}};
inline constexpr const char* ViewTextureNameFormat = "hud_view_texture_%d";
inline constexpr uint32_t ViewTextureUsage = 0x10;

}  // namespace engine::map_hud

namespace engine::map_hud {

// Named image slots: the view slot their render textures go to, the first
// id of their textures in the frame's registry and the textures' names.
inline constexpr int32_t NamedImageViewSlot = 1;
inline constexpr int32_t NamedImageFirstTextureId = 16;
// The largest side a render texture takes, as for the renderer's slots.
inline constexpr int32_t NamedImageMaxSide = 16384;
inline constexpr const char* NamedImageTextureFormat = "hud_named_image_%d";

}  // namespace engine::map_hud

namespace engine::map_hud {

// The start movie view's clock runs at the counter's own rate.
inline constexpr double StartMovieTimeScale = 1.0;

}  // namespace engine::map_hud

namespace engine::map_hud {

// The preload of a texture listed in the UI asset list.
inline constexpr uint32_t PreloadTextureUsage = 0x10000;
inline constexpr const char* TexturePreloadedText = "UI texture %s preloaded";
inline constexpr const char* TextureNotPreloadedText = "UI texture %s could not be preloaded";

}  // namespace engine::map_hud
