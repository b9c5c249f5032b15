#pragma once

#include <memory>
#include <string>

#include "model/diskitem.h"

namespace kx::testing_tree {

// A folder or a file hung under `parent`, for tests that build a small tree by hand.
inline DiskItem* AddDir(DiskItem* parent, const std::string& name) {
  auto d = std::make_unique<DiskItem>();
  d->name = name;
  d->parent = parent;
  parent->subDirs.push_back(std::move(d));
  return parent->subDirs.back().get();
}

inline DiskItem* AddFile(DiskItem* parent, const std::string& name, uint32_t attributes = 0) {
  auto f = std::make_unique<DiskItem>();
  f->name = name;
  f->kindFlags = 0;
  f->attributes = attributes;
  f->parent = parent;
  parent->files.push_back(std::move(f));
  return parent->files.back().get();
}

}  // namespace kx::testing_tree
