/*
 * Checks how a period and the loaded settings become the description of a run. The settings are
 * filled in by hand, so the tests depend on neither a settings file nor the environment. The
 * conversion gives either a run, whose fields are then compared, or an error, which here comes
 * from a share that is not set.
 */
#include "cli/run_from_settings.h"

#include <gtest/gtest.h>

namespace tj::cli {
namespace {

TEST(TallyRunFromSettings, CarriesThePeriodAndEachSettingToItsPlace) {
  Settings settings;
  // The texts all differ from one another, so two fields swapped on the way would show.
  settings.webdav = "http://127.0.0.1:8080/dav";
  settings.user = "ops@example.com";
  settings.password = "s3cr3t";
  settings.folder = "a/b";
  settings.ca = "/etc/tj/ca.pem";
  settings.idleTimeout = std::chrono::seconds(42);
  settings.dryRun = true;
  settings.parallel = 8;
  auto run = tallyRunFromSettings("2024_04", settings);
  ASSERT_TRUE(run) << errorText(run.error());
  EXPECT_EQ(run->period, "2024_04");
  EXPECT_EQ(run->shareUrl, "http://127.0.0.1:8080/dav");
  EXPECT_EQ(run->user, "ops@example.com");
  EXPECT_EQ(run->password, "s3cr3t");
  EXPECT_EQ(run->startFolder, "a/b");
  EXPECT_EQ(run->connection.caFile, "/etc/tj/ca.pem");
  EXPECT_EQ(run->connection.idleTimeout, std::chrono::seconds(42));
  EXPECT_TRUE(run->dryRun);
  EXPECT_EQ(run->parallel, 8);
}

// retry_for always reaches the walk, its default too; max_requests only when it is set.
TEST(TallyRunFromSettings, HandsOnTheWaitsAndTheRequestLimit) {
  Settings settings;
  settings.webdav = "http://127.0.0.1:8080/dav";
  auto run = tallyRunFromSettings("2024_04", settings);
  ASSERT_TRUE(run) << errorText(run.error());
  // Nothing above sets retryFor, so the 1800 seconds are the default that Settings itself starts
  // with.
  EXPECT_EQ(run->connection.retryFor, std::chrono::seconds(1800));
  EXPECT_FALSE(run->connection.maxRequests);

  // Zero is a value of its own and must arrive as zero, not be taken as unset and replaced by the
  // default.
  settings.retryFor = std::chrono::seconds(0);
  settings.maxRequests =
      webdav::RequestLimit{.requests = 600, .window = std::chrono::seconds(1800)};
  run = tallyRunFromSettings("2024_04", settings);
  ASSERT_TRUE(run) << errorText(run.error());
  EXPECT_EQ(run->connection.retryFor, std::chrono::seconds(0));
  // The limit is optional, so the test stops here if it is empty, before the lines below look
  // inside it.
  ASSERT_TRUE(run->connection.maxRequests);
  EXPECT_EQ(run->connection.maxRequests->requests, 600);
  EXPECT_EQ(run->connection.maxRequests->window, std::chrono::seconds(1800));
}

TEST(TallyRunFromSettings, NeedsTheShare) {
  Settings settings;
  // webdav stays empty, which is the error wanted here; the path set here is the one the message
  // names as the place to put the setting.
  settings.configPath = "/etc/tj/tj.conf";
  auto run = tallyRunFromSettings("2024_04", settings);
  ASSERT_FALSE(run);
  EXPECT_EQ(errorText(run.error()),
            "setting \"webdav\" is not set: put \"webdav = <root URL of the share>\" in "
            "/etc/tj/tj.conf or set TJ_WEBDAV");
}

}  // namespace
}  // namespace tj::cli
