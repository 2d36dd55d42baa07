// The readable names of every class, member and global function this
// folder binds for scripts, so that scripts and the reference can use names
// where the bindings only know hashes.
#include "engine/script/script_names.h"

namespace {

using K = engine::ScriptNameKind;

constexpr engine::ScriptNameRow kRows[] = {
    {0x00000000u, K::Function, 0xb8d90aa8u, "DisplayModeText", "global function: display mode text"},
    {0x00000000u, K::Function, 0x7adc5ea0u, "RequestScreenshot", "global function: request screenshot"},
    {0x00000000u, K::Function, 0x8db25841u, "SetAuxMode", "global function: set aux mode"},
    {0x5dcfda9du, K::Class, 0x5dcfda9du, "ProximitySensor", "script class: proximity sensor"},
    {0x5dcfda9du, K::Method, 0x52a66c0cu, "Activate", "activate"},
    {0x5dcfda9du, K::Method, 0x6fdf366bu, "Query", "query"},
    {0x5dcfda9du, K::Property, 0x3c3d4557u, "ProximityGroup", "the proximity group"},
    {0x5dcfda9du, K::Property, 0x7fd87290u, "ProximityOwner", "the proximity owner"},
    {0x5dcfda9du, K::Property, 0x5a0c58fdu, "ProximityRadius", "the proximity radius"},
    {0x5dcfda9du, K::Member, 0x2f58a8d8u, "SensorResults", "script callback: sensor results"},
    {0x00235632u, K::Class, 0x00235632u, "RenderClass1", "a script class"},
    {0x00235632u, K::Method, 0x789cd1cbu, "GetPromiseObject", "get promise object"},
    {0x00235632u, K::Method, 0xe6f5479cu, "Stop", "stop"},
    {0x3ffdfe05u, K::Class, 0x3ffdfe05u, "RenderClass2", "a script class"},
    {0x3ffdfe05u, K::Property, 0x5a0c58fdu, "Radius", "the radius"},
    {0x1fb74662u, K::Class, 0x1fb74662u, "RenderClass3", "a script class"},
    {0x1fb74662u, K::Property, 0xd4b8ffc5u, "Extents", "the extents"},
    {0x1fb74662u, K::Property, 0x53cc6290u, "Rotation", "the rotation"},
    {0x7b8da1f4u, K::Class, 0x7b8da1f4u, "SceneQuery", "script class: scene query"},
    {0x7b8da1f4u, K::Method, 0x52a66c0cu, "Await", "await"},
    {0x7b8da1f4u, K::Method, 0x6fdf366bu, "GetResults", "get results"},
    {0x7b8da1f4u, K::Method, 0x31608fd1u, "Option", "option"},
    {0x7b8da1f4u, K::Method, 0xd4939118u, "ResolveAwaiters", "resolve awaiters"},
    {0x7b8da1f4u, K::Property, 0xeb401e09u, "Caster", "the caster"},
    {0x7b8da1f4u, K::Property, 0x66f5fc74u, "GroupNames", "the group names"},
    {0x7b8da1f4u, K::Property, 0xe9def2f5u, "Limit", "the limit"},
    {0x7b8da1f4u, K::Property, 0xed781cf3u, "Offset", "the offset"},
    {0x7b8da1f4u, K::Property, 0x7fd87290u, "Owner", "the owner"},
    {0x7b8da1f4u, K::Property, 0xddd9601cu, "Rotation", "the rotation"},
    {0x7b8da1f4u, K::Property, 0xab34e875u, "ShapeFilter", "the shape filter"},
    {0x7b8da1f4u, K::Property, 0x6c471b95u, "UseBounds", "the use bounds"},
    {0x9ebc2a26u, K::Class, 0x9ebc2a26u, "ScriptFilter", "script class: script filter"},
    {0x9ebc2a26u, K::Method, 0xf4107d0du, "Test", "test"},
    {0x9ebc2a26u, K::Property, 0x663967c5u, "Property1", "a value of the class"},
    {0x9ebc2a26u, K::Property, 0xabbf4538u, "Property2", "a value of the class"},
    {0x9ebc2a26u, K::Property, 0x553cd716u, "ScriptRef", "the script ref"},
    {0x5bebb3e4u, K::Class, 0x5bebb3e4u, "ShapeFilter", "script class: shape filter"},
    {0x5bebb3e4u, K::Property, 0x663967c5u, "Property1", "a value of the class"},
    {0x5bebb3e4u, K::Property, 0xabbf4538u, "Property2", "a value of the class"},
    {0x5bebb3e4u, K::Property, 0x553cd716u, "ScriptRef", "the script ref"},
    {0x9933962fu, K::Class, 0x9933962fu, "ViewConeSensor", "script class: view cone sensor"},
    {0x9933962fu, K::Method, 0x6fdf366bu, "Query", "query"},
    {0x9933962fu, K::Property, 0x14d14741u, "Direction", "the direction"},
    {0x9933962fu, K::Property, 0x3c3d4557u, "Group", "the group"},
    {0x9933962fu, K::Property, 0xe7793a91u, "HalfAngle", "the half angle"},
    {0x9933962fu, K::Property, 0x7fd87290u, "Owner", "the owner"},
    {0x9933962fu, K::Property, 0x5a0c58fdu, "Range", "the range"},
    {0x13157bfcu, K::Class, 0x13157bfcu, "ViewSettings", "script class: view settings"},
    {0x13157bfcu, K::Method, 0x7d968c75u, "ClearAllForced", "clear all forced"},
    {0x13157bfcu, K::Method, 0x25096b9du, "ClearForced", "clear forced"},
    {0x13157bfcu, K::Method, 0xa35d83fbu, "EngineOperation", "engine operation"},
    {0x13157bfcu, K::Method, 0x9c2ce2dfu, "ForcePreset", "force preset"},
    {0x13157bfcu, K::Method, 0x8a37461du, "GetLabel", "get label"},
    {0x13157bfcu, K::Method, 0x318081feu, "HasPreset", "has preset"},
    {0x13157bfcu, K::Method, 0xfbd620dfu, "Pop", "pop"},
    {0x13157bfcu, K::Method, 0xca8bafadu, "PostChangeNotice", "post change notice"},
    {0x13157bfcu, K::Method, 0x95d1d1dau, "Push", "push"},
    {0x13157bfcu, K::Method, 0x7736f9a4u, "PushAlternate", "push alternate"},
    {0x13157bfcu, K::Method, 0xc35bb0e4u, "Step", "step"},
};

const engine::ScriptNameTableRegistrar kNames("render", kRows);

}  // namespace
