// A manager over the folder-tree store in a fresh temporary folder, signed in as user 10001.
#pragma once

#include <gtest/gtest.h>
#include <stdlib.h>

#include <filesystem>
#include <memory>
#include <string>

#include "host/posix/storage_posix.h"
#include "model/diskdatamanager.h"
#include "tests/support/model_support.h"

namespace kx::test {

class ModelTest : public testing::Test {
 protected:
  static constexpr uint32_t kUin = 10001;

  void SetUp() override {
    char pattern[] = "/tmp/kxmodel_testXXXXXX";
    ASSERT_NE(nullptr, mkdtemp(pattern));
    base = pattern;
    std::filesystem::create_directories(base + "/tmp");
    std::filesystem::create_directories(base + "/" + std::to_string(kUin));
    ASSERT_EQ(S_OK, CreateFolderStorageService(base + "/tmp", service.Put()));
    host = std::make_unique<ModelHost>(kUin, service.Get());
    manager = std::make_unique<CKxDiskDataManager>(host->Core(), base);
  }
  void TearDown() override {
    manager.reset();
    host.reset();
    std::filesystem::remove_all(base);
  }

  // A second manager over the same store, as the next start of the window would have.
  std::unique_ptr<CKxDiskDataManager> Reopen() { return std::make_unique<CKxDiskDataManager>(host->Core(), base); }

  ComPtr<IKxStorage> Top(int32_t create = 0) {
    ComPtr<IKxStorage> top;
    service->OpenStorageFile(manager->CacheFilePath().c_str(), kCacheTopStorage, create, top.Put());
    return top;
  }

  std::string base;
  ComPtr<IKxStorageService> service;
  std::unique_ptr<ModelHost> host;
  std::unique_ptr<CKxDiskDataManager> manager;
};

}  // namespace kx::test
