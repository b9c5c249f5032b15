/*
 * Checks the two ways of creating a COM object from a DLL: straight through the DLL's own class
 * object, and through CoCreateInstance after registration. The fixture loads the test DLL and
 * removes its registration before and after each test, so registration left by one test cannot
 * make another pass. Path rules are tested separately, since loading accepts full paths alone.
 */
#include <gtest/gtest.h>
#include <objbase.h>

#include <string>

#include "host/win32/comloader.h"
#include "tests/win32/host/testcom/testcom.h"
#include "tests/win32/support/binfolder.h"

namespace kx {
namespace {

std::string BesideTheTests(const char* name) { return TestBinFolder() + name; }

class ComLoaderTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(SUCCEEDED(CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED)));
    ASSERT_EQ(dll.Load(BesideTheTests("kxtestcom.dll")), S_OK);
    // Unregistering must return S_OK even when nothing is registered, because the previous
    // TearDown has usually done it already.
    ASSERT_EQ(RegisterDll(dll, true), S_OK);  // starts from an unregistered class
  }
  // Registration is removed while COM is still initialised. The dll member outlives this call, as
  // members are destroyed after TearDown.
  void TearDown() override {
    EXPECT_EQ(RegisterDll(dll, true), S_OK);
    CoUninitialize();
  }

  // A null object and a failed call both become 0, so the comparison with kKxTestMagic fails
  // instead of the test crashing.
  static uint32_t MagicOf(IKxTestObject* object) {
    uint32_t magic = 0;
    return object != nullptr && object->GetMagic(&magic) == S_OK ? magic : 0;
  }

  LoadedDll dll;
};

TEST_F(ComLoaderTest, CreatesThroughTheClassObjectWithoutTheRegistry) {
  ComPtr<IKxTestObject> viaRegistry;
  // This attempt has to fail first; otherwise the success below would not show that creation works
  // without registration.
  EXPECT_TRUE(FAILED(CreateRegistered(kClsidKxTestObject, kIidIKxTestObject, viaRegistry.PutVoid())));
  ComPtr<IKxTestObject> object;
  ASSERT_EQ(CreateFromDll(dll, kClsidKxTestObject, kIidIKxTestObject, object.PutVoid()), S_OK);
  EXPECT_EQ(MagicOf(object.Get()), kKxTestMagic);
}

TEST_F(ComLoaderTest, CreatesThroughCoCreateInstanceAfterRegistration) {
  ASSERT_EQ(RegisterDll(dll), S_OK);
  ComPtr<IKxTestObject> object;
  ASSERT_EQ(CreateRegistered(kClsidKxTestObject, kIidIKxTestObject, object.PutVoid()), S_OK);
  EXPECT_EQ(MagicOf(object.Get()), kKxTestMagic);
  // The registered server is the very DLL loaded here, not a second copy.
  ComPtr<IKxTestObject> direct;
  ASSERT_EQ(CreateFromDll(dll, kClsidKxTestObject, kIidIKxTestObject, direct.PutVoid()), S_OK);
  int32_t live = 0;
  ASSERT_EQ(direct->GetLiveObjects(&live), S_OK);
  // The two objects alive are object and direct. A second copy of the DLL would keep its own
  // counter and report 1 here.
  EXPECT_EQ(live, 2);
}

TEST_F(ComLoaderTest, RefusesRelativePathsUnknownClassesAndMissingExports) {
  LoadedDll relative;
  EXPECT_EQ(relative.Load("kxtestcom.dll"), E_INVALIDARG);
  EXPECT_EQ(relative.Load("..\\bin\\kxtestcom.dll"), E_INVALIDARG);

  ComPtr<IUnknown> object;
  // An interface id stands in for a class id the DLL does not know. The next call has a known
  // class but asks for an interface its object lacks, and the two errors must stay distinct.
  EXPECT_EQ(CreateFromDll(dll, kIidIKxTestObject, kIidIUnknown, object.PutVoid()), CLASS_E_CLASSNOTAVAILABLE);
  EXPECT_EQ(CreateFromDll(dll, kClsidKxTestObject, kIidIClassFactory, object.PutVoid()), E_NOINTERFACE);

  LoadedDll notCom;
  char system[MAX_PATH];
  UINT n = GetSystemDirectoryA(system, MAX_PATH);
  // A system DLL loads normally but lacks the COM exports. Creation then reports the same code as
  // an unknown class, while registration reports E_NOTIMPL.
  ASSERT_EQ(notCom.Load(std::string(system, n) + "\\ws2_32.dll"), S_OK);
  EXPECT_EQ(CreateFromDll(notCom, kClsidKxTestObject, kIidIUnknown, object.PutVoid()), CLASS_E_CLASSNOTAVAILABLE);
  EXPECT_EQ(RegisterDll(notCom), E_NOTIMPL);
}

// "C:a.dll" depends on the current folder of drive C and "\a.dll" on the current drive, so neither
// counts as full although both look anchored.
TEST(FullPaths, AreRecognised) {
  struct Case {
    const char* path;
    bool full;
  } cases[] = {{"C:\\a\\b.dll", true}, {"c:/a.dll", true}, {"\\\\server\\share\\a.dll", true},
               {"a.dll", false},       {"C:a.dll", false}, {"\\a.dll", false},
               {"..\\a.dll", false},   {"", false}};
  for (const auto& c : cases) EXPECT_EQ(IsFullPath(c.path), c.full) << c.path;
  EXPECT_TRUE(IsFullPath(FullPathOf("kxtestcom.dll")));
}

}  // namespace
}  // namespace kx
