#include "server/store/sqlite.h"

#include <gtest/gtest.h>

namespace kx::server {
namespace {

class Sqlite : public testing::Test {
 protected:
  void SetUp() override {
    db.Exec("CREATE TABLE t(k INTEGER PRIMARY KEY, v TEXT); INSERT INTO t VALUES(1, 'a'), (2, 'b'), (3, 'c');");
  }
  SqliteDb db{":memory:"};
};

constexpr char kFrom[] = "SELECT v FROM t WHERE k >= ?1 ORDER BY k";

// Statements are reused: the same text may run twice at once, and a reused one starts afresh
// with no row, binding or half-read result of its last use.
TEST_F(Sqlite, ReusedStatementsRunSideBySideAndStartAfresh) {
  {
    SqliteStmt outer(db, kFrom);
    outer.Bind(1, 1);
    ASSERT_TRUE(outer.Step());
    SqliteStmt inner(db, kFrom);
    inner.Bind(1, 3);
    ASSERT_TRUE(inner.Step());
    EXPECT_EQ("c", inner.Bytes(0));
    EXPECT_FALSE(inner.Step());
    ASSERT_TRUE(outer.Step());
    EXPECT_EQ("b", outer.Bytes(0));
    // Left half read.
  }
  SqliteStmt again(db, kFrom);
  // Unbound, ?1 is NULL and matches nothing.
  EXPECT_FALSE(again.Step());
  SqliteStmt write(db, "UPDATE t SET v='z' WHERE k=1");
  write.Run();
  EXPECT_EQ(1, db.Changes());
}

TEST_F(Sqlite, AStatementThatCannotBePreparedThrows) {
  EXPECT_THROW(SqliteStmt(db, "SELECT nothing FROM nowhere"), SqliteError);
  SqliteStmt fine(db, "SELECT COUNT(*) FROM t");
  ASSERT_TRUE(fine.Step());
  EXPECT_EQ(3, fine.Int(0));
}

}  // namespace
}  // namespace kx::server
