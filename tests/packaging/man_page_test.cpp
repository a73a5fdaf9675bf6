// The manual page (packaging/tj.1) against the operators' guide (docs/operating.md): every
// setting of the guide's settings table, key and environment variable, has its entry in the
// page's SETTINGS and its variable in ENVIRONMENT; every exit status that the guide's
// console-line tables give has its entry in EXIT STATUS; and the page has no entry the guide
// lacks. A setting added to the guide fails here until the page describes it.
#include <gtest/gtest.h>

#include <filesystem>
#include <regex>
#include <set>
#include <utility>

#include "file_text.h"
#include "guide_text.h"

namespace tj::test {
namespace {

namespace fs = std::filesystem;

const fs::path kSource = TJ_SOURCE_DIR;

using Setting = std::pair<std::string, std::string>;  // key, environment variable

// The English operators' guide, which holds the settings table and the console-line tables.
constexpr const char* kGuide = "docs/operating.md";

std::string guide() {
  return fileText(kSource / kGuide);
}
std::string manPage() {
  return fileText(kSource / "packaging/tj.1");
}

std::set<Setting> guideSettings() {
  std::set<Setting> settings;
  for (const MarkdownTable& table : markdownTables(guide())) {
    if (table.header.size() < 2 || table.header[0] != "key" || table.header[1] != "environment") {
      continue;
    }
    for (const auto& row : table.rows) {
      std::vector<std::string> keys = codeSpans(row[0]);
      std::vector<std::string> variables = codeSpans(row[1]);
      EXPECT_EQ(keys.size(), 1u) << kGuide << " settings row: " << row[0];
      EXPECT_EQ(variables.size(), 1u) << kGuide << " settings row: " << row[1];
      if (!keys.empty() && !variables.empty()) settings.emplace(keys[0], variables[0]);
    }
  }
  return settings;
}

std::set<int> guideStatuses() {
  std::set<int> statuses;
  static const std::regex kNumber(R"(\b[0-9]+\b)");
  for (const MarkdownTable& table : markdownTables(guide())) {
    for (size_t column = 0; column < table.header.size(); ++column) {
      if (table.header[column] != "status") continue;
      for (const auto& row : table.rows) {
        if (column >= row.size()) continue;
        for (std::sregex_iterator it(row[column].begin(), row[column].end(), kNumber), end;
             it != end; ++it) {
          statuses.insert(std::stoi(it->str()));
        }
      }
    }
  }
  return statuses;
}

TEST(ManPage, DescribesEverySettingOfTheGuideAndNoOther) {
  std::set<Setting> expected = guideSettings();
  ASSERT_GE(expected.size(), 5u) << kGuide << " has no settings table (| key | environment |)";

  std::string page = manPage();
  ASSERT_FALSE(page.empty()) << "packaging/tj.1 cannot be read";
  std::set<Setting> described;
  for (const std::string& tag : manTags(manSection(page, "SETTINGS"))) {
    // .BR <key> " (" <variable> )
    std::vector<std::string> words = roffArguments(tag);
    ASSERT_TRUE(tag.starts_with(".BR ") && words.size() == 4 && words[1] == " (" && words[3] == ")")
        << "tj.1 SETTINGS entry not in the form .BR <key> \" (\" <variable> ): " << tag;
    described.emplace(words[0], words[2]);
  }

  for (const Setting& setting : expected) {
    EXPECT_TRUE(described.contains(setting))
        << kGuide << "'s setting " << setting.first << " (" << setting.second
        << ") has no entry in tj.1's SETTINGS";
  }
  for (const Setting& setting : described) {
    EXPECT_TRUE(expected.contains(setting))
        << "tj.1 describes the setting " << setting.first << " (" << setting.second
        << "), which the settings table of " << kGuide << " lacks";
  }

  std::string environment;
  for (const std::string& line : manSection(page, "ENVIRONMENT")) environment += line + "\n";
  for (const Setting& setting : expected) {
    EXPECT_TRUE(std::regex_search(environment, std::regex("\\b" + setting.second + "\\b")))
        << setting.second << " is missing from tj.1's ENVIRONMENT";
  }
}

TEST(ManPage, GivesEveryExitStatusOfTheGuideAndNoOther) {
  std::set<int> expected = guideStatuses();
  ASSERT_FALSE(expected.empty()) << "the console-line tables of " << kGuide << " give no status";

  std::set<int> described;
  for (const std::string& tag : manTags(manSection(manPage(), "EXIT STATUS"))) {
    std::vector<std::string> words = roffArguments(tag);
    ASSERT_TRUE(tag.starts_with(".B ") && words.size() == 1 &&
                words[0].find_first_not_of("0123456789") == std::string::npos)
        << "tj.1 EXIT STATUS entry not in the form .B <number>: " << tag;
    described.insert(std::stoi(words[0]));
  }
  EXPECT_EQ(described, expected) << "exit statuses of tj.1 against those of the tables of "
                                 << kGuide;
}

}  // namespace
}  // namespace tj::test
