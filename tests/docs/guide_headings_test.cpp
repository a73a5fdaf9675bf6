// The two operators' guides say the same: every section of the English guide has its
// counterpart in the Chinese one and the other way round, at the same level and in the same
// order. The pairs are written out below, so a section added to one guide only, or a heading
// renamed in one, fails here until the other guide has it too and the table names the pair.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>

#include "file_text.h"
#include "guides.h"
#include "markdown_text.h"

namespace tj::test {
namespace {

namespace fs = std::filesystem;

const fs::path kSource = TJ_SOURCE_DIR;

struct HeadingPair {
  int level;
  std::string english;
  std::string chinese;
};

// Every heading of the two guides, in order.
const std::vector<HeadingPair> kHeadingPairs = {
    {1, "tj operators' guide", "tj 使用说明（运维人员用）"},
    {2, "What the tool does", "tj 是做什么的"},
    {2, "Installing", "安装"},
    {2, "Settings", "填写 tj.conf"},
    {3, "The password, protected on Windows", "把密码加密保存（推荐）"},
    {3, "Where tj.conf is looked for", "tj.conf 放在哪里"},
    {3, "Comments in tj.conf", "tj.conf 中的注释"},
    {3, "Proxies", "代理"},
    {3, "Signing in to the share", "登录方式"},
    {2, "Running it", "运行"},
    {3, "A trial run first", "先试运行"},
    {3, "Many requests at once", "同时发出多个请求"},
    {3, "A share that limits requests", "云盘限制请求次数时"},
    {2, "Running it every month", "每月自动运行"},
    {3, "On Windows: Task Scheduler", "Windows：任务计划程序"},
    {3, "On Linux: systemd timer or cron", "Linux：systemd 定时器或 cron"},
    {2, "Where the lines go", "结果写在哪里"},
    {2, "The run report", "运行报告"},
    {3, "The CSV form, in a spreadsheet", "CSV 格式：用电子表格打开"},
    {3, "The JSON form, for scripts", "JSON 格式：给脚本读取"},
    {2, "Console lines and exit status", "显示的内容"},
    {3, "A normal run", "正常运行"},
    {3, "Warnings: the walk goes on", "警告：继续处理其他文件"},
    {3, "The run stops: status 1", "运行停止：状态 1"},
    {3, "When a request fails", "请求失败的原因"},
    {3, "Settings: status 1", "设置有误：状态 1"},
    {3, "The command line", "命令行"},
    {3, "Lines that point to a fault in tj", "表示 tj 自身有问题的行"},
    {2, "A run that hangs", "运行很久没有结束"},
};

std::string shown(int level, const std::string& text) {
  return std::string(static_cast<size_t>(level), '#') + " " + text;
}

// Compares one guide's headings with its side of the table: each heading the table lacks and
// each one of the table the guide lacks is a failure of its own, and then the order.
void expectHeadingsOf(const std::string& guide, const std::vector<std::string>& table,
                      const std::string& otherGuide) {
  std::vector<MarkdownHeading> headings = markdownHeadings(fileText(kSource / guide));
  ASSERT_FALSE(headings.empty()) << guide << " cannot be read";
  std::vector<std::string> found;
  for (const MarkdownHeading& h : headings) {
    found.push_back(shown(h.level, h.text));
    if (std::find(table.begin(), table.end(), found.back()) == table.end()) {
      ADD_FAILURE() << guide << " line " << h.line << ": the section \"" << found.back()
                    << "\" has no counterpart: write it in " << otherGuide
                    << " too, and add the pair to kHeadingPairs";
    }
  }
  for (const std::string& heading : table) {
    EXPECT_NE(std::find(found.begin(), found.end(), heading), found.end())
        << guide << " has no section \"" << heading << "\", which kHeadingPairs names";
  }
  EXPECT_EQ(found, table) << guide << ": the sections, in order, against kHeadingPairs";
}

TEST(OperatorsGuides, EverySectionHasItsCounterpartInTheOtherGuide) {
  std::vector<std::string> english;
  std::vector<std::string> chinese;
  for (const HeadingPair& pair : kHeadingPairs) {
    english.push_back(shown(pair.level, pair.english));
    chinese.push_back(shown(pair.level, pair.chinese));
  }
  expectHeadingsOf(kEnglishGuide, english, kChineseGuide);
  expectHeadingsOf(kChineseGuide, chinese, kEnglishGuide);
}

}  // namespace
}  // namespace tj::test
