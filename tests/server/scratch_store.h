#pragma once
// A test fixture with a store of its own at this release's layout: a
// SQLite file in a fresh folder, or a fresh database on the PostgreSQL
// server the tests were given ($TAVRO_TEST_STORE). Removed afterwards.
// Used by the tests that call the service's functions on a store directly
// (the shared log-in throttle, the access rule).

#include "server/store/schema.h"
#include "server/store/store.h"

#include "service_process.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <string>

namespace tavro::test {

class ScratchStoreTest : public ::testing::Test {
protected:
  void SetUp() override {
    std::string folder = (std::filesystem::temp_directory_path() / "tavro-store-XXXXXX").string();
    ASSERT_NE(mkdtemp(folder.data()), nullptr);
    m_folder = folder;
    m_path = folder + "/tavro.db";
    if (OnPostgres()) {
      std::string error;
      m_path = CreateTestDatabase(TestStoreServer(), &error);
      ASSERT_FALSE(m_path.empty()) << error;
    }
    server::TDb db(m_path, true);
    server::Migrate(db);
  }
  void TearDown() override {
    std::filesystem::remove_all(m_folder);
    if (OnPostgres() && !m_path.empty())
      DropTestDatabase(m_path);
  }

  std::string m_folder, m_path;
};

} // namespace tavro::test
