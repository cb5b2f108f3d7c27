// The string-table compiler as the build runs it: a sound source gives 18 valid blobs and a
// header; a faulty one fails with a message that names the row.
#include <gtest/gtest.h>
#include <sys/wait.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "base/i18n/string_table.h"
#include "support/sim_process.h"
#include "support/test_paths.h"

namespace {

namespace fs = std::filesystem;

// The outcome of one compiler run. A status of -1 stands for a run that could not be started or
// that did not end by a normal exit, so it differs from the tool's own failure code, 1.
struct ToolRun {
  int status = -1;
  std::string output;  // standard error and standard output
};

class StringTableCompiler : public ::testing::Test {
 protected:
  void SetUp() override {
    m_dir = zv::test::make_temp_dir("zv_stc_");
    ASSERT_FALSE(m_dir.empty());
  }
  void TearDown() override { fs::remove_all(m_dir); }

  // Runs the tool on a source text and collects what it prints. The source is saved as table.txt,
  // the name the expected messages begin with, and blobs and header land beside it in m_dir.
  ToolRun compile(const std::string& source) {
    const std::string table = m_dir + "/table.txt";
    // The unnamed stream is closed at the end of this statement, so the whole source is on disk
    // before the tool starts.
    std::ofstream(table, std::ios::binary) << source;
    const std::string command = zv::test::binary_dir() + "/" + ZV_STRING_TABLE_COMPILER + " " + table + " " +
                                m_dir + " " + m_dir + "/ids.h /mnt/sysassets/switcher/lang/ 2>&1";
    ToolRun run;
    FILE* pipe = popen(command.c_str(), "r");
    if (pipe == nullptr) return run;
    char chunk[512];
    // Read up to the end of output before pclose, or a tool with much to print could block on a
    // full pipe or be cut off.
    size_t n = 0;
    while ((n = fread(chunk, 1, sizeof chunk, pipe)) > 0) run.output.append(chunk, n);
    const int wait_status = pclose(pipe);
    // pclose gives a wait status, not an exit code, so it has to be unpacked first.
    run.status = WIFEXITED(wait_status) ? WEXITSTATUS(wait_status) : -1;
    return run;
  }

  // A file that can't be opened gives an empty vector.
  std::vector<uint8_t> blob(const std::string& file) const {
    std::ifstream in(m_dir + "/" + file, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
  }

  std::string m_dir;
};

constexpr const char* s_separator_row = "0x179588C8 time_separator\n    all @time_separator\n";

TEST_F(StringTableCompiler, SoundSourceGivesEighteenValidBlobsWithSortedEntries) {
  const ToolRun run = compile(std::string(s_separator_row) +
                          "# a comment\n"
                          "_greeting\n    all \"Hello\"\n    de_de \"Hallo, {sep}\"\n"
                          "0x00000010 low\n    all \"\\\"low\\\"\"\n");
  ASSERT_EQ(run.status, 0) << run.output;
  int files = 0;
  // Only .bin files count, since the directory also holds table.txt and ids.h.
  for (const auto& entry : fs::directory_iterator(m_dir)) {
    files += entry.path().extension() == ".bin" ? 1 : 0;
  }
  EXPECT_EQ(files, 18);

  // The file is de_DE.bin although the source writes the locale as de_de. The table is validated
  // before any lookup reads it.
  const std::vector<uint8_t> de = blob("de_DE.bin");
  ASSERT_EQ(Uifwk_I18n_ValidateTable(de.data(), static_cast<uint32_t>(de.size())), kzv_ok);
  const auto* table = reinterpret_cast<const UifwkI18nTable*>(de.data());
  ASSERT_EQ(table->count, 3);
  // The first text starts right at 6 + 8 * count, entries ascend by id.
  EXPECT_EQ(std::string(reinterpret_cast<const char*>(de.data()) + 6 + 8 * 3), "\"low\"");
  const int32_t greeting = Uifwk_I18n_GetTextId(table, "_greeting");
  ASSERT_GE(greeting, 0);
  EXPECT_STREQ(Uifwk_I18n_FindText(table, static_cast<uint32_t>(greeting)), "Hallo, :");
  uint16_t max_length = 0;
  ASSERT_EQ(Uifwk_I18n_GetMaxLengthById(table, static_cast<uint32_t>(greeting), &max_length),
            kzv_ok);
  // "Hallo, :" has 8 characters once {sep} is expanded, against 5 in "Hello".
  EXPECT_EQ(max_length, 8);  // the German text is the longest of all locales

  const std::vector<uint8_t> en = blob("en_US.bin");
  const auto* en_table = reinterpret_cast<const UifwkI18nTable*>(en.data());
  // English has no text of its own in this row, so it gets the one under "all". The id found in
  // the German table serves here too.
  EXPECT_STREQ(Uifwk_I18n_FindText(en_table, static_cast<uint32_t>(greeting)), "Hello");

  std::ifstream header_in(m_dir + "/ids.h");
  const std::string header((std::istreambuf_iterator<char>(header_in)),
                           std::istreambuf_iterator<char>());
  // The header must carry the id as a constant, and for each locale checked the blob's exact byte
  // size and its path under the prefix given on the command line.
  EXPECT_NE(header.find("inline constexpr uint32_t low = 0x00000010;"), std::string::npos);
  EXPECT_NE(header.find("{\"de_de\", " + std::to_string(de.size()) +
                        ", \"/mnt/sysassets/switcher/lang/de_DE.bin\"}"),
            std::string::npos)
      << header;
}

struct FaultCase {
  const char* what;
  std::string source;
  std::vector<std::string> message_parts;
};

// In the size case each text of 40000 bytes fits alone, but together they pass 65536. The expected
// parts leave open which of the two rows is named.
TEST_F(StringTableCompiler, FaultySourceFailsNamingTheRow) {
  // "AAxxaa" and "aAxxAa" differ only in bits that the 30-bit id drops.
  const FaultCase cases[] = {
      {"two names with the same id",
       std::string(s_separator_row) + "_AAxxaa\n    all \"a\"\n_aAxxAa\n    all \"b\"\n",
       {"table.txt:3: row _AAxxaa", "two names with the same id 0x16161B1B",
        "row _aAxxAa (line 5)"}},
      {"a name whose id equals an explicit one",
       std::string(s_separator_row) + "0x16161B1B fixed\n    all \"a\"\n_AAxxaa\n    all \"b\"\n",
       {"table.txt:5: row _AAxxaa", "equals the explicit id of row 0x16161B1B fixed (line 3)"}},
      {"a missing text",
       std::string(s_separator_row) + "_hello\n    de_de \"Hallo\"\n",
       {"table.txt:3: row _hello", "missing text for da_dk"}},
      {"a missing time separator",
       "_hello\n    all \"Hello\"\n",
       {"missing time separator", "0x179588C8"}},
      {"a text area over 64 KiB",
       std::string(s_separator_row) + "_one\n    all \"" + std::string(40000, 'a') + "\"\n" +
           "_two\n    all \"" + std::string(40000, 'b') + "\"\n",
       {"row _", "the text area for", "passes 64 KiB"}},
  };
  for (const FaultCase& fault : cases) {
    SCOPED_TRACE(fault.what);
    const ToolRun run = compile(fault.source);
    EXPECT_EQ(run.status, 1);
    for (const std::string& part : fault.message_parts) {
      EXPECT_NE(run.output.find(part), std::string::npos) << run.output;
    }
    // A failed run must leave no blob. The cases share one directory, so a blob left by one would
    // also fail those after it.
    EXPECT_FALSE(fs::exists(m_dir + "/en_US.bin"));
  }
}

}  // namespace
