/*
 * Needs a process where no temporary number was drawn before: the two direct draws make the id's
 * number the third, 0x80000003 or 2147483651.
 */
#include <gtest/gtest.h>

#include <string>

#include "protocol/itemid.h"

namespace kx {
namespace {

TEST(ItemIdCounter, FirstValueIsOneAboveBaseAndIdsFollowIt) {
  EXPECT_EQ(NextTemporaryNumber(), 0x80000001u);
  EXPECT_EQ(NextTemporaryNumber(), 0x80000002u);
  const ItemId id = NewTemporaryItemId();
  EXPECT_EQ(std::string(reinterpret_cast<const char*>(id.bytes), kItemIdSize), "2147483651" + std::string(20, 'F'));
}

}  // namespace
}  // namespace kx
