/*
 * Holds the state that view settings apply to the renderer, without drawing or blending anything.
 * The screen effect slots keep two maps per view, typed records by type and generic ones by index,
 * and log their changes as text. The colour grading and render settings services keep just the
 * last call per view and a counter. Each service is one shared object with its own mutex, and its
 * readers return copies, so a result stays valid after later changes.
 */
#include "render/viewsettings/render_services.h"

#include <atomic>
#include <string>
#include <utility>
#include <vector>

namespace render {

namespace {

bool ValidView(int32_t view) { return view >= 0 && view < ViewCount; }

std::string Describe(const char* what, int32_t view, int32_t value) {
  return std::string(what) + " view " + std::to_string(view) + " " + std::to_string(value);
}

// The record of the latest calls, for inspection: every preset change adds
// to it, so it keeps only the latest ones.
constexpr size_t kKeptCalls = 256;
// Callers hold the slots' lock_, as the vector has no guard of its own. Trimming drops half at
// once rather than one entry per call: at 256 entries the oldest 128 go, and the new one makes
// 129.
void Note(std::vector<std::string>& calls, std::string call) {
  if (calls.size() >= kKeptCalls) calls.erase(calls.begin(), calls.begin() + kKeptCalls / 2);
  calls.push_back(std::move(call));
}

}  // namespace

TextureRef TextureManager::CreateTexture(const std::string& name, int32_t /*usage*/, int32_t /*mips*/,
                                         const void* /*extra*/) {
  // Ids start at 1 because 0 means no texture. The counter is atomic since no lock is taken here.
  static std::atomic<int32_t> next{1};
  TextureRef ref;
  // Names come from preset files: refuse anything that could leave the
  // texture folder.
  if (name.empty() || name.find("..") != std::string::npos || name.front() == '/' ||
      name.find('\0') != std::string::npos) {
    // A refused name returns the untouched ref with id 0, so IsValid() is false and no id is used
    // up.
    return ref;
  }
  // Names aren't looked up: asking twice for the same name gives two refs with different ids.
  ref.id = next.fetch_add(1);
  ref.name = name;
  return ref;
}

ScreenEffectSlots& ScreenEffectSlots::Global() {
  static ScreenEffectSlots slots;
  return slots;
}

void ScreenEffectSlots::Set(int32_t view, const ScreenEffectRecord& record) {
  if (!ValidView(view)) return;
  std::lock_guard<std::mutex> guard(lock_);
  // The key comes from the record, so a second record of the same type replaces the first. Clear
  // must be given that same type.
  typed_[view][record.type] = record;
  Note(calls_, Describe("set", view, record.type));
}

void ScreenEffectSlots::Clear(int32_t view, int32_t type) {
  if (!ValidView(view)) return;
  std::lock_guard<std::mutex> guard(lock_);
  typed_[view].erase(type);
  Note(calls_, Describe("clear", view, type));
}

// Fills four fields and leaves the rest of the record as the caller had it. Nothing is installed
// until SetGeneric is called, which files the record under index, not under type 12.
void ScreenEffectSlots::BuildGenericRecord(ScreenEffectRecord& record, const engine::DocumentTable& table,
                                           float fadeTime, int32_t index) {
  record.type = 12;
  record.table = table;
  record.fadeTime = fadeTime;
  record.index = index;
}

void ScreenEffectSlots::SetGeneric(int32_t view, const ScreenEffectRecord& record) {
  if (!ValidView(view)) return;
  std::lock_guard<std::mutex> guard(lock_);
  generic_[view][record.index] = record;
  Note(calls_, Describe("set generic", view, record.index));
}

// Only the log changes. The generic record stays installed, and HasGeneric keeps returning true
// until ClearGeneric or Reset.
void ScreenEffectSlots::FadeGeneric(int32_t view, float /*fadeTime*/, int32_t index) {
  if (!ValidView(view)) return;
  std::lock_guard<std::mutex> guard(lock_);
  Note(calls_, Describe("fade generic", view, index));
}

void ScreenEffectSlots::ClearGeneric(int32_t view, int32_t index) {
  if (!ValidView(view)) return;
  std::lock_guard<std::mutex> guard(lock_);
  generic_[view].erase(index);
  Note(calls_, Describe("clear generic", view, index));
}

bool ScreenEffectSlots::HasGeneric(int32_t view, int32_t index) const {
  if (!ValidView(view)) return false;
  std::lock_guard<std::mutex> guard(lock_);
  return generic_[view].count(index) != 0;
}

ScreenEffectRecord ScreenEffectSlots::Generic(int32_t view, int32_t index) const {
  if (!ValidView(view)) return {};
  std::lock_guard<std::mutex> guard(lock_);
  auto it = generic_[view].find(index);
  // A missing index gives a default record, with type 0 and index -1. HasGeneric tells the cases
  // apart, but it locks separately, so another thread may change the map between the two calls.
  return it != generic_[view].end() ? it->second : ScreenEffectRecord{};
}

bool ScreenEffectSlots::HasTyped(int32_t view, int32_t type) const {
  if (!ValidView(view)) return false;
  std::lock_guard<std::mutex> guard(lock_);
  return typed_[view].count(type) != 0;
}

ScreenEffectRecord ScreenEffectSlots::Typed(int32_t view, int32_t type) const {
  if (!ValidView(view)) return {};
  std::lock_guard<std::mutex> guard(lock_);
  auto it = typed_[view].find(type);
  return it != typed_[view].end() ? it->second : ScreenEffectRecord{};
}

std::vector<std::string> ScreenEffectSlots::Calls() const {
  std::lock_guard<std::mutex> guard(lock_);
  return calls_;
}

void ScreenEffectSlots::Reset() {
  std::lock_guard<std::mutex> guard(lock_);
  for (auto& v : typed_) v.clear();
  for (auto& v : generic_) v.clear();
  calls_.clear();
}

ColorGradingService& ColorGradingService::Global() {
  static ColorGradingService service;
  return service;
}

// The fields change together under one lock, so Last can't return the parameters of one preset
// with the texture of another. A disabled call stores its parameters too.
void ColorGradingService::Set(int32_t view, bool enabled, const ColorGradingParameters& parameters,
                              const TextureRef& texture, float blendTime, int32_t presetId) {
  if (!ValidView(view)) return;
  std::lock_guard<std::mutex> guard(lock_);
  Applied& a = views_[view];
  a.enabled = enabled;
  a.parameters = parameters;
  a.texture = texture;
  a.blendTime = blendTime;
  a.presetId = presetId;
  ++a.calls;
}

ColorGradingService::Applied ColorGradingService::Last(int32_t view) const {
  if (!ValidView(view)) return {};
  std::lock_guard<std::mutex> guard(lock_);
  return views_[view];
}

void ColorGradingService::Reset() {
  std::lock_guard<std::mutex> guard(lock_);
  views_ = {};
}

RenderSettingsService& RenderSettingsService::Global() {
  static RenderSettingsService service;
  return service;
}

void RenderSettingsService::ApplyRecord(int32_t view, const RenderSettingsRecord& record, float blendTime) {
  if (!ValidView(view)) return;
  std::lock_guard<std::mutex> guard(lock_);
  views_[view].record = record;
  // The time is kept as given; the record above is already replaced in full, with no steps between
  // old and new values.
  views_[view].blendTime = blendTime;
  ++views_[view].calls;
}

RenderSettingsService::Applied RenderSettingsService::Last(int32_t view) const {
  if (!ValidView(view)) return {};
  std::lock_guard<std::mutex> guard(lock_);
  return views_[view];
}

void RenderSettingsService::Reset() {
  std::lock_guard<std::mutex> guard(lock_);
  views_ = {};
}

}  // namespace render
