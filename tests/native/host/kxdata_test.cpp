/*
 * Pins down the rules of the keyed record and of the arrays, sub-records and enumerators used with
 * it. The tests store values through one typed setter and read them through the same or another
 * getter, then compare both the result code and the data. They hold three outcomes apart: a
 * missing key, a key of the wrong type, and a value that does not fit the buffer. Several also
 * drop their own reference early, to show that the container keeps one.
 */
#include "host/kxdata.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "platform/textcodec.h"

namespace kx {
namespace {

// A function that returns a value cannot use ASSERT, so a failed creation is only noted here and
// the caller gets whatever pointer came back.
ComPtr<IKxData> NewRecord() {
  ComPtr<IKxData> data;
  EXPECT_TRUE(CreateKxData(data.Put()));
  return data;
}

enum Setter { kSetByte, kSetWord, kSetLong, kSetDword };
enum Getter { kGetByte, kGetWord, kGetLong, kGetDword };

// A failed ASSERT leaves only this helper, not the test that called it. The value travels as 32
// bits and is narrowed for the setter, so a case must pick a number that fits, such as 0xAB for a
// byte.
void Set(IKxData* d, Setter s, uint32_t v) {
  switch (s) {
    case kSetByte:
      ASSERT_EQ(S_OK, d->SetByte("k", static_cast<uint8_t>(v)));
      break;
    case kSetWord:
      ASSERT_EQ(S_OK, d->SetWord("k", static_cast<uint16_t>(v)));
      break;
    case kSetLong:
      ASSERT_EQ(S_OK, d->SetLong("k", static_cast<int32_t>(v)));
      break;
    case kSetDword:
      ASSERT_EQ(S_OK, d->SetDword("k", v));
      break;
  }
}

// Reads into a variable of exactly the getter's width and then widens it, so the callee never
// writes past a smaller type. When the narrower getters fail, the caller's value becomes the local
// zero.
HRESULT Get(IKxData* d, Getter g, uint32_t* v) {
  HRESULT hr = E_FAIL;
  switch (g) {
    case kGetByte: {
      uint8_t b = 0;
      hr = d->GetByte("k", &b);
      *v = b;
      break;
    }
    case kGetWord: {
      uint16_t w = 0;
      hr = d->GetWord("k", &w);
      *v = w;
      break;
    }
    case kGetLong: {
      int32_t l = 0;
      hr = d->GetLong("k", &l);
      *v = static_cast<uint32_t>(l);
      break;
    }
    case kGetDword:
      hr = d->GetDword("k", v);
      break;
  }
  return hr;
}

// Width decides, not the number stored: a dword holding 7 is refused by GetWord although 7 would
// fit. Going wider adds zeros, so the word 0xFFFF reads as the long 65535 and not -1. Long and
// dword have the same width and exchange their bits unchanged, as 0x80000001 shows.
TEST(KxDataTest, IntegersReadBackAtTheirWidthOrWider) {
  struct Case {
    Setter set;
    uint32_t value;
    Getter get;
    HRESULT expected;
  } cases[] = {
      {kSetByte, 0xAB, kGetByte, S_OK},         {kSetByte, 0xAB, kGetWord, S_OK},
      {kSetByte, 0xAB, kGetDword, S_OK},        {kSetWord, 29, kGetWord, S_OK},
      {kSetWord, 29, kGetByte, E_INVALIDARG},   {kSetWord, 0xFFFF, kGetLong, S_OK},
      {kSetDword, 0x80000001u, kGetLong, S_OK}, {kSetDword, 7, kGetWord, E_INVALIDARG},
      {kSetLong, 0xFFFFFFFFu, kGetDword, S_OK}, {kSetLong, 1, kGetByte, E_INVALIDARG},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << "set " << c.set << " get " << c.get);
    ComPtr<IKxData> d = NewRecord();
    Set(d.Get(), c.set, c.value);
    uint32_t v = 0;
    EXPECT_EQ(c.expected, Get(d.Get(), c.get, &v));
    // After a refusal the value means nothing, so only the code is compared.
    if (c.expected == S_OK) {
      EXPECT_EQ(c.value, v);
    }
  }
}

TEST(KxDataTest, TextsAndByteStringsKeepTheirBytes) {
  ComPtr<IKxData> d = NewRecord();
  const std::string nick = Gbk("小明");
  ASSERT_EQ(S_OK, d->SetText(kKeyStrNickname, nick.c_str()));
  // Seven bytes are given and the other 23 are zero. Zeros at the front and inside would cut the
  // value short if it were handled as text.
  const uint8_t key[30] = {0, 1, 0xFF, '\\', '.', '.', 0};
  ASSERT_EQ(S_OK, d->SetBytes(kKeyFileName, key, sizeof key));

  uint32_t length = 0;
  ASSERT_EQ(S_OK, d->GetValueLength(kKeyStrNickname, &length));
  EXPECT_EQ(nick.size() + 1, length);  // room for the zero
  ASSERT_EQ(S_OK, d->GetValueLength(kKeyFileName, &length));
  EXPECT_EQ(30u, length);

  std::string text, bytes;
  ASSERT_TRUE(ReadText(d.Get(), kKeyStrNickname, &text));
  EXPECT_EQ(nick, text);
  ASSERT_TRUE(ReadBytes(d.Get(), kKeyFileName, &bytes));
  EXPECT_EQ(std::string(reinterpret_cast<const char*>(key), sizeof key), bytes);

  // A short buffer is cut, terminated, and says so.
  char small[3] = {'x', 'x', 'x'};
  // The nickname takes four bytes in GBK. Three bytes of room hold the first two and the closing
  // zero, and S_FALSE reports the cut.
  EXPECT_EQ(S_FALSE, d->GetText(kKeyStrNickname, small, sizeof small));
  EXPECT_EQ(0, std::memcmp(small, nick.data(), 2));
  EXPECT_EQ('\0', small[2]);
  uint8_t part[4];
  // Byte strings follow the same rule without a terminator: four of the thirty bytes fit.
  EXPECT_EQ(S_FALSE, d->GetBytes(kKeyFileName, part, sizeof part));

  // Texts and byte strings are different types.
  EXPECT_FALSE(ReadText(d.Get(), kKeyFileName, &text));
  EXPECT_FALSE(ReadBytes(d.Get(), kKeyStrNickname, &bytes));

  // An empty byte string is a value, not a missing key.
  ASSERT_EQ(S_OK, d->SetBytes("empty", nullptr, 0));
  ASSERT_TRUE(ReadBytes(d.Get(), "empty", &bytes));
  EXPECT_TRUE(bytes.empty());
}

TEST(KxDataTest, KeysAreReplacedInPlaceAndMissingKeysFail) {
  ComPtr<IKxData> d = NewRecord();
  ASSERT_EQ(S_OK, d->SetDword("a", 1));
  ASSERT_EQ(S_OK, d->SetText("b", "x"));
  ASSERT_EQ(S_OK, d->SetByte("a", 2));  // a new type replaces the old value, keeping the slot

  uint32_t count = 0;
  ASSERT_EQ(S_OK, d->GetKeyCount(&count));
  // Three sets but two keys, since the second "a" took over the first one's slot.
  EXPECT_EQ(2u, count);
  char key[8];
  ASSERT_EQ(S_OK, d->GetKeyAt(0, key, sizeof key));
  EXPECT_STREQ("a", key);
  uint8_t b = 0;
  EXPECT_EQ(S_OK, d->GetByte("a", &b));
  EXPECT_EQ(2, b);

  uint32_t v = 0;
  // Reading a missing key is an error, while asking whether it exists is an ordinary S_FALSE.
  EXPECT_EQ(E_FAIL, d->GetDword("missing", &v));
  EXPECT_EQ(S_FALSE, d->HasKey("missing"));
  EXPECT_EQ(S_OK, d->Remove("a"));
  EXPECT_EQ(E_FAIL, d->Remove("a"));
  // With "a" removed one key is left, so index 0 is the last valid one.
  EXPECT_EQ(E_INVALIDARG, d->GetKeyAt(1, key, sizeof key));
  EXPECT_EQ(E_POINTER, d->GetDword(nullptr, &v));
  EXPECT_EQ(E_NOTIMPL, d->Reserved23());
}

TEST(KxDataTest, SubRecordAnswersItsKind) {
  ComPtr<IKxData> friendRecord = NewRecord();
  ComPtr<IKxData> dynamic;
  ASSERT_EQ(S_OK, CreateKxDataOfKind(kIidKxUserDynamicData, dynamic.Put()));
  ASSERT_EQ(S_OK, dynamic->SetDword(kKeyDdStatus, 20));
  ASSERT_EQ(S_OK, friendRecord->SetSubRecord(kKeyUserDynamicData, dynamic.Get()));
  dynamic.Reset();  // the friend record keeps its own reference

  ComPtr<IKxData> read;
  // The caller names the interface it wants, and the stored record answers because it was created
  // with that kind.
  ASSERT_EQ(S_OK, friendRecord->GetSubRecord(kKeyUserDynamicData, kIidKxUserDynamicData, read.PutVoid()));
  uint32_t status = 0;
  EXPECT_EQ(S_OK, read->GetDword(kKeyDdStatus, &status));
  EXPECT_EQ(20u, status);

  ComPtr<IKxData> wrong;
  // The key exists but its record does not answer this id, which is told apart from the absent key
  // in the next check.
  EXPECT_EQ(E_NOINTERFACE, friendRecord->GetSubRecord(kKeyUserDynamicData, kIidIKxStream, wrong.PutVoid()));
  EXPECT_EQ(E_FAIL, friendRecord->GetSubRecord("none", kIidIKxData, wrong.PutVoid()));
  // A plain record answers no kind of its own.
  ComPtr<IKxData> plain = NewRecord();
  EXPECT_EQ(E_NOINTERFACE, plain->QueryInterface(kIidKxUserDynamicData, wrong.PutVoid()));
  // A record cannot hold itself (it would never be freed).
  EXPECT_EQ(E_INVALIDARG, plain->SetSubRecord("self", plain.Get()));
}

TEST(KxDataTest, SignatureRequestRecordAsTheModuleBuildsIt) {
  ComPtr<IKxData> request = NewRecord();
  ASSERT_EQ(S_OK, request->SetWord(kKeyCsCmdNo, kCsCmdFriendIdentify));
  ASSERT_EQ(S_OK, request->SetByte(kKeyCharType1, kFriendIdentifyType));
  {
    ComPtr<IKxArray> uins;
    // The first request creates the array under this key. The second one, after this reference is
    // gone, must find the same two numbers, which shows that the record owns the array.
    ASSERT_EQ(S_OK, request->GetArray(kKeyArUins, uins.Put()));
    ASSERT_EQ(S_OK, uins->Append(10001));
    ASSERT_EQ(S_OK, uins->Append(10002));
  }
  ComPtr<IKxArray> again;
  ASSERT_EQ(S_OK, request->GetArray(kKeyArUins, again.Put()));
  uint32_t count = 0, second = 0;
  ASSERT_EQ(S_OK, again->GetCount(&count));
  EXPECT_EQ(2u, count);
  ASSERT_EQ(S_OK, again->GetAt(1, &second));
  EXPECT_EQ(10002u, second);
  // Indexes run from 0 to count - 1, so 2 is the first one out of range for two items.
  EXPECT_EQ(E_INVALIDARG, again->GetAt(2, &second));

  ComPtr<IKxArray> notArray;
  // The key already holds a word, and asking for an array must not replace it.
  EXPECT_EQ(E_INVALIDARG, request->GetArray(kKeyCsCmdNo, notArray.Put()));
  uint32_t length = 0;
  // An array has no length in bytes, so this is a type error and not a length of zero.
  EXPECT_EQ(E_INVALIDARG, request->GetValueLength(kKeyArUins, &length));
}

TEST(KxDataTest, EnumeratorHandsOutEachItemOnce) {
  std::vector<ComPtr<IKxData>> items;
  for (uint32_t id = 1; id <= 3; ++id) {
    ComPtr<IKxData> group = NewRecord();
    group->SetDword(kKeyId, id);
    items.push_back(group);
  }
  ComPtr<IKxDataEnum> e;
  ASSERT_EQ(S_OK, CreateKxDataEnum(items, e.Put()));

  // Next fills plain pointers and gives the caller a reference on each one, so the test releases
  // them by hand.
  IKxData* got[2] = {};
  uint32_t fetched = 0;
  ASSERT_EQ(S_OK, e->Next(2, got, &fetched));
  ASSERT_EQ(2u, fetched);
  uint32_t id = 0;
  got[1]->GetDword(kKeyId, &id);
  EXPECT_EQ(2u, id);
  got[0]->Release();
  got[1]->Release();

  ComPtr<IKxDataEnum> copy;
  // Cloned after two of the three items, so the copy still has the third to give even when the
  // original has run out.
  ASSERT_EQ(S_OK, e->Clone(copy.Put()));
  ASSERT_EQ(S_FALSE, e->Next(2, got, &fetched));  // one was left
  ASSERT_EQ(1u, fetched);
  // Only the first slot was filled this time. The second must not be released, as its reference
  // was given back above.
  got[0]->Release();
  // The count may be left out when a single item is asked for, because the result code already
  // tells whether it came. With two items the caller could not tell one from none, hence the
  // E_POINTER at the end.
  EXPECT_EQ(S_FALSE, e->Next(1, got, nullptr));

  // The clone resumes where the original stood when it was made.
  ComPtr<IKxData> third;
  ASSERT_EQ(S_OK, copy->Next(1, third.Put(), nullptr));
  third->GetDword(kKeyId, &id);
  EXPECT_EQ(3u, id);

  ASSERT_EQ(S_OK, e->Reset());
  // Skipping five of three items stops at the end and says so with S_FALSE.
  EXPECT_EQ(S_FALSE, e->Skip(5));
  EXPECT_EQ(E_POINTER, e->Next(2, got, nullptr));
}

}  // namespace
}  // namespace kx
