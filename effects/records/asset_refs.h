#pragma once
// References by path to the assets effect records use (objects, texture
// sets, indexed assets). Each reference owns one link that keeps the path
// and, once resolved, the asset's data. A copy takes only the path into a
// fresh, unresolved link of its own, so two references never share resolved
// state. Only the path is stored in documents and streams.
#include <array>
#include <cstdint>
#include <new>

#include "effects/records/record_format.h"
#include "render/viewsettings/render_services.h"

namespace engine {

struct AssetLink {
  virtual ~AssetLink() = default;
  EngineString path;
};

struct ObjectAssetLink : AssetLink {
  void* object = nullptr;
  bool loaded = false;
};

struct TextureSetAssetLink : AssetLink {
  std::array<render::TextureRef, 6> textures;
  bool loaded = false;
};

struct IndexedAssetLink : AssetLink {
  static constexpr int32_t Unresolved = -2;
  int32_t index = Unresolved;
};

template <class Link>
class AssetRef {
 public:
  // The link is null only when it could not be allocated.
  AssetRef() : link_(new (std::nothrow) Link()) {}
  AssetRef(const AssetRef& other) : AssetRef() {
    if (link_ != nullptr && other.link_ != nullptr) link_->path = other.link_->path;
  }
  // Drops whatever this reference had resolved and keeps only the path.
  AssetRef& operator=(const AssetRef& other) {
    if (this != &other && link_ != nullptr) {
      Link fresh;
      fresh.path = other.Path();
      *link_ = static_cast<Link&&>(fresh);
    }
    return *this;
  }
  ~AssetRef() { delete link_; }

  Link* GetLink() const { return link_; }
  const EngineString& Path() const {
    static const EngineString empty;
    return link_ != nullptr ? link_->path : empty;
  }
  void SetPath(const EngineString& path) {
    if (link_ != nullptr) link_->path = path;
  }

 private:
  Link* link_;
};

using ObjectAssetRef = AssetRef<ObjectAssetLink>;
using TextureSetAssetRef = AssetRef<TextureSetAssetLink>;
using IndexedAssetRef = AssetRef<IndexedAssetLink>;

// The path as a plain text field in every form.
template <class Link>
void ReadNodeField(const DocumentNode& node, AssetRef<Link>& field) {
  EngineString path = field.Path();
  ::engine::ReadNodeField(node, path);
  field.SetPath(path);
}
template <class Link>
void WriteNodeField(const AssetRef<Link>& field, DocumentNode& out) {
  ::engine::WriteNodeField(field.Path(), out);
}
template <class Link>
void ReadMemberField(const MemberDocument* value, AssetRef<Link>& field) {
  EngineString path = field.Path();
  ::engine::ReadMemberField(value, path);
  field.SetPath(path);
}
template <class Link>
void WriteMemberField(const AssetRef<Link>& field, MemberDocument& out) {
  ::engine::WriteMemberField(field.Path(), out);
}
template <class Link>
void WriteTaggedField(const AssetRef<Link>& field, TaggedBinaryWriter& writer) {
  ::engine::WriteTaggedField(field.Path(), writer);
}
template <class Link>
bool ReadTaggedField(AssetRef<Link>& field, TaggedBinaryReader& reader) {
  EngineString path;
  if (!::engine::ReadTaggedField(path, reader)) return false;
  field.SetPath(path);
  return true;
}

}  // namespace engine
