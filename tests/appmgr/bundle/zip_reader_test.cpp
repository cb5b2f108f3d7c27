/*
 * Checks that ZipReader opens only well-formed bundles and gives back their data intact. The tests
 * build a real zip with make_zip, often alter chosen bytes at fixed offsets from a header
 * signature, and then open the result. A reader is opened first, next_file then yields one entry
 * after another, and read fetches the data of that entry. Some damage is caught at the open and
 * some only when the data is read, and the tests pin down which.
 */
#include "appmgr/bundle/zip_reader.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "support/appmgr/zip_fixture.h"

namespace zv::appmgr {
namespace {

// The directory "img/" is neither counted nor returned, which leaves four files. The manifest text
// has 15 bytes and empty.txt adds none to the total. A name with a backslash comes back unchanged.
TEST_F(ZipReaderTest, GoodBundleWalksItsFilesAndReadsStoredAndDeflatedData) {
  const std::vector<Entry> entries = {
      {"manifest.json", "{\"name\":\"Demo\"}", false},
      {"img/", "", false},
      {"img\\logo.png", sample_data(10000), true},
      {"empty.txt", "", true},
      {"notes.txt", sample_data(700), false},
  };
  std::string path = make_zip(entries);
  ZipReader reader;
  ASSERT_EQ(open(reader, path), kzv_ok);
  EXPECT_EQ(reader.file_count(), 4u);
  EXPECT_EQ(reader.total_uncompressed_size(), 15u + 10000u + 700u);

  // The second pass shows that rewind restores the walk completely, after every entry has been
  // read to its end and the directory has run out.
  for (int pass = 0; pass < 2; ++pass) {
    SCOPED_TRACE(pass);
    reader.rewind();
    for (const Entry& expected : entries) {
      // next_file passes over directories, so the expected list has to skip them as well to stay
      // in step.
      if (expected.name.back() == '/') continue;
      ZipEntry entry;
      ASSERT_EQ(reader.next_file(entry), kzv_ok);
      EXPECT_EQ(entry.name, expected.name);
      EXPECT_EQ(entry.method, expected.deflate ? Compression::Deflated : Compression::Stored);
      EXPECT_EQ(read_all(reader, entry), expected.data);
    }
    ZipEntry end;
    EXPECT_EQ(reader.next_file(end), bundle_end_of_directory);
  }
}

// Inflating only runs forward, so each read of a deflated entry has to start where the last one
// ended.
TEST_F(ZipReaderTest, DeflatedEntryReadsFrontToBackInPiecesOnly) {
  const std::string data = sample_data(9000);
  ZipReader reader;
  ASSERT_EQ(open(reader, make_zip({{"big.bin", data, true}})), kzv_ok);
  ZipEntry entry;
  ASSERT_EQ(reader.next_file(entry), kzv_ok);

  std::string back(data.size(), '\0');
  auto* bytes = reinterpret_cast<uint8_t*>(back.data());
  const uint32_t half = 4500;
  // Nothing has been read yet, so a start at 4500 is refused. The refusal does not spoil the
  // entry: the read from 0 that follows succeeds.
  auto out_of_order = reader.read(entry, half, std::span(bytes + half, data.size() - half));
  EXPECT_EQ(out_of_order.status(), kzv_invalid_param);

  auto first = reader.read(entry, 0, std::span(bytes, half));
  ASSERT_TRUE(first.ok()) << first.status();
  EXPECT_EQ(*first, half);
  auto second = reader.read(entry, half, std::span(bytes + half, data.size() - half));
  ASSERT_TRUE(second.ok()) << second.status();
  EXPECT_EQ(*second, data.size() - half);
  EXPECT_EQ(back, data);

  uint8_t extra = 0;
  // All 9000 bytes are already out, and a further read at 9000 is an error rather than a success
  // with zero bytes.
  EXPECT_EQ(reader.read(entry, static_cast<uint32_t>(data.size()), std::span(&extra, 1)).status(),
            kzv_invalid_param);
}

// The manifest in front is fine, so this shows that a single bad name refuses the whole bundle at
// the open instead of being skipped during the walk.
TEST_F(ZipReaderTest, BundleWithAnUnsafeEntryNameDoesNotOpen) {
  const char* const names[] = {
      "../evil.js", "a/../../evil.js", "/etc/passwd", "\\evil.js", "a\\..\\..\\evil.js",
      "a//b.js",    "C:evil.js",       "c:\\evil.js", "..",       "../",
  };
  for (const char* name : names) {
    SCOPED_TRACE(name);
    std::string path = make_zip({{"manifest.json", "{}", false}, {name, "x", true}});
    ZipReader reader;
    EXPECT_EQ(open(reader, path), bundle_unsupported);
    EXPECT_FALSE(reader.is_open());
  }
}

TEST_F(ZipReaderTest, NamesAreReadWholeUpTo259BytesAndRefusedWhenLonger) {
  // "img/" has 4 bytes, so 255 more make 259, the longest name accepted.
  const std::string longest = "img/" + std::string(255, 'n');
  ZipReader reader;
  ASSERT_EQ(open(reader, make_zip({{longest, "data", true}})), kzv_ok);
  ZipEntry entry;
  ASSERT_EQ(reader.next_file(entry), kzv_ok);
  EXPECT_EQ(entry.name, longest);
  EXPECT_EQ(read_all(reader, entry), "data");

  ZipReader refused;
  // One more byte makes 260. The zip gets a file name of its own because the first reader still
  // has the other one open.
  EXPECT_EQ(open(refused, make_zip({{longest + "x", "data", true}}, "long.zip")), bundle_unsupported);
}

TEST_F(ZipReaderTest, DeflatedEntryWithAWrongChecksumFailsItsLastRead) {
  const std::string data = sample_data(5000);
  std::string path = make_zip({{"app.js", data, true}});
  std::vector<uint8_t> bytes = read_file(path);
  // The CRC-32 lies 16 bytes into a central directory header. Only this copy is changed and the
  // data stays good, so the failure shows that the reader compares with the central value.
  bytes[find_signature(bytes, central_signature) + 16] ^= 0x01;
  write_file(path, bytes);

  ZipReader reader;
  ASSERT_EQ(open(reader, path), kzv_ok);
  ZipEntry entry;
  ASSERT_EQ(reader.next_file(entry), kzv_ok);
  std::string back(data.size(), '\0');
  auto* out = reinterpret_cast<uint8_t*>(back.data());
  // The first half succeeds because the checksum can be judged only once the last byte is out. A
  // caller that reads in pieces must therefore not rely on the early ones until the final read has
  // succeeded.
  auto first = reader.read(entry, 0, std::span(out, 2500));
  EXPECT_TRUE(first.ok()) << first.status();
  EXPECT_EQ(reader.read(entry, 2500, std::span(out + 2500, 2500)).status(), bundle_crc_mismatch);
}

TEST_F(ZipReaderTest, DamagedDeflatedDataFailsTheRead) {
  const std::string data = sample_data(5000);
  std::string path = make_zip({{"app.js", data, true}});
  std::vector<uint8_t> bytes = read_file(path);
  // A local header has 30 fixed bytes followed by the name, here 6 bytes long, and then the data.
  const size_t data_start = find_signature(bytes, local_signature) + 30 + 6;  // "app.js"
  // Each damaged spot either breaks the deflate stream or changes the data the CRC covers.
  for (size_t spot : {size_t{0}, size_t{40}, size_t{400}}) {
    SCOPED_TRACE(spot);
    std::vector<uint8_t> damaged = bytes;
    damaged[data_start + spot] ^= 0x5a;
    write_file(path, damaged);
    ZipReader reader;
    // The open succeeds although the data is damaged: deflated data is not checked until it is
    // read.
    ASSERT_EQ(open(reader, path), kzv_ok);
    ZipEntry entry;
    ASSERT_EQ(reader.next_file(entry), kzv_ok);
    std::string back(data.size(), '\0');
    auto got = reader.read(entry, 0, std::span(reinterpret_cast<uint8_t*>(back.data()), back.size()));
    // No particular status is expected, since the spot decides whether inflating or the checksum
    // fails first.
    EXPECT_FALSE(got.ok());
  }
}

// Stored data, unlike deflated data, is already checked against its CRC at the open.
TEST_F(ZipReaderTest, StoredEntryWithADamagedByteFailsTheOpen) {
  std::string path = make_zip({{"notes.txt", sample_data(300), false}});
  std::vector<uint8_t> bytes = read_file(path);
  // Skips the 30 fixed header bytes and the 9 of "notes.txt", then flips one bit in the data byte
  // at index 100.
  bytes[find_signature(bytes, local_signature) + 30 + 9 + 100] ^= 0x01;
  write_file(path, bytes);
  ZipReader reader;
  EXPECT_EQ(open(reader, path), bundle_crc_mismatch);
}

TEST_F(ZipReaderTest, MalformedArchivesAnswerAStatus) {
  std::string good = make_zip({{"manifest.json", "{}", false}, {"app.js", sample_data(3000), true}});
  const std::vector<uint8_t> bytes = read_file(good);
  const size_t central = find_signature(bytes, central_signature);
  struct Case {
    const char* what;
    std::vector<uint8_t> bytes;
    ZvStatus expected;
  };
  // Changes a single byte in a fresh copy, so that the cases do not build on one another.
  auto patched = [&](size_t at, uint8_t value) {
    std::vector<uint8_t> copy = bytes;
    copy[at] = value;
    return copy;
  };
  // Makes a correct zip with a comment: the last two bytes of the end record hold the comment
  // length, set to 3 for the three bytes added. It is refused all the same, because the end record
  // has to be the last 22 bytes of the file.
  std::vector<uint8_t> commented = bytes;
  commented[commented.size() - 2] = 3;
  commented.insert(commented.end(), {'h', 'i', '!'});
  // In a central header the flags start at byte 8 and the method at byte 10; the disk number is at
  // byte 4 of the 22-byte end record. The status tells the causes apart: a file that does not
  // begin like a zip is not a bundle, while one that begins well but is cut has no directory end.
  const std::vector<Case> cases = {
      {"not a zip", {'M', 'Z', 0, 0, 1, 2, 3}, bundle_not_a_bundle},
      {"cut before the directory end", {bytes.begin(), bytes.end() - 1}, bundle_no_directory_end},
      {"cut in the middle", {bytes.begin(), bytes.begin() + bytes.size() / 2}, bundle_no_directory_end},
      {"archive comment", commented, bundle_no_directory_end},
      {"data descriptor flag", patched(central + 8, 0x08), bundle_unsupported},
      {"encryption flag", patched(central + 8, 0x01), bundle_unsupported},
      {"unknown method", patched(central + 10, 12), bundle_unsupported},
      {"damaged directory signature", patched(central, 'X'), bundle_bad_entry},
      {"second disk", patched(bytes.size() - 22 + 4, 1), bundle_unsupported},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    std::string path = m_dir + "/bad.zip";
    write_file(path, c.bytes);
    ZipReader reader;
    EXPECT_EQ(open(reader, path), c.expected);
    EXPECT_FALSE(reader.is_open());
  }
}

// Cuts the file at each length from 1 byte to one byte short of whole. Only success is ruled out,
// as the status depends on where the cut falls.
TEST_F(ZipReaderTest, EveryTruncationOfABundleIsRefused) {
  std::string good = make_zip({{"manifest.json", "{}", false}, {"app.js", sample_data(800), true}});
  const std::vector<uint8_t> bytes = read_file(good);
  std::string path = m_dir + "/cut.zip";
  for (size_t length = 1; length < bytes.size(); ++length) {
    write_file(path, {bytes.begin(), bytes.begin() + static_cast<std::ptrdiff_t>(length)});
    ZipReader reader;
    EXPECT_NE(open(reader, path), kzv_ok) << "length " << length;
  }
}

TEST_F(ZipReaderTest, EntryWhoseDataLiesPastTheFileIsRefusedOnRead) {
  std::string path = make_zip({{"app.js", sample_data(3000), true}});
  std::vector<uint8_t> bytes = read_file(path);
  const size_t central = find_signature(bytes, central_signature);
  // The size is stored low byte first from byte 20, so 0x7f in its third byte makes it at least
  // 0x7f0000, over 8 million bytes in a file of a few thousand at most.
  bytes[central + 20 + 2] = 0x7f;  // compressed size far past the end
  write_file(path, bytes);
  ZipReader reader;
  // The open does not notice the false size of a deflated entry; the read has to refuse it.
  ASSERT_EQ(open(reader, path), kzv_ok);
  ZipEntry entry;
  ASSERT_EQ(reader.next_file(entry), kzv_ok);
  uint8_t out[16];
  EXPECT_EQ(reader.read(entry, 0, out).status(), bundle_bad_entry);
}

// Offset of the n-th (from 0) occurrence of a four-byte zip signature.
size_t nth_signature(const std::vector<uint8_t>& bytes, uint32_t signature, int n) {
  size_t from = 0;
  for (;;) {
    const std::vector<uint8_t> rest(bytes.begin() + static_cast<std::ptrdiff_t>(from), bytes.end());
    // The search runs on a copy of the tail, so its result is relative and from is added back.
    // Going on 4 bytes past a hit keeps it from being found again. The signature has to occur at
    // least n + 1 times.
    const size_t at = from + find_signature(rest, signature);
    if (n-- == 0) return at;
    from = at + 4;
  }
}

TEST_F(ZipReaderTest, CompressionLevelBitsOfADeflatedEntryChangeNothing) {
  const std::string data = sample_data(3000);
  const std::string path = make_zip({{"manifest.json", "{}", false}, {"app.js", data, true}});
  const std::vector<uint8_t> bytes = read_file(path);
  const size_t stored_central = nth_signature(bytes, central_signature, 0);
  const size_t deflated_central = nth_signature(bytes, central_signature, 1);
  const size_t deflated_local = nth_signature(bytes, local_signature, 1);
  struct Case {
    const char* what;
    size_t central;  // the entry whose flags are set, in its central and local header
    size_t local;
    uint16_t flags;
    ZvStatus expected;
  };
  // The flags combine 0x01 for encryption, 0x02 and 0x04 for the level, 0x08 for a data descriptor
  // and 0x0800 for UTF-8 names. Thus 0x03 and 0x0A are refused for the bit beside the level. On a
  // stored entry the level bits themselves are refused.
  const Case cases[] = {
      // zip -9 and zip -1 write these bits; they do not change the data.
      {"deflated, maximum level", deflated_central, deflated_local, 0x02, kzv_ok},
      {"deflated, fast level", deflated_central, deflated_local, 0x04, kzv_ok},
      {"deflated, fastest level", deflated_central, deflated_local, 0x06, kzv_ok},
      {"deflated, level and UTF-8 names", deflated_central, deflated_local, 0x0806, kzv_ok},
      {"deflated, encrypted", deflated_central, deflated_local, 0x03, bundle_unsupported},
      {"deflated, data descriptor", deflated_central, deflated_local, 0x0A, bundle_unsupported},
      {"stored, level bits", stored_central, 0, 0x02, bundle_unsupported},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    std::vector<uint8_t> copy = bytes;
    // Flags are stored low byte first, at byte 8 of a central header and byte 6 of a local one:
    // 0x0806 is written as 06 08.
    copy[c.central + 8] = static_cast<uint8_t>(c.flags);
    copy[c.central + 9] = static_cast<uint8_t>(c.flags >> 8);
    // Here 0 means that the local header is left as it is, as in the stored case, which changes
    // only the central one.
    if (c.local != 0) {
      copy[c.local + 6] = static_cast<uint8_t>(c.flags);
      copy[c.local + 7] = static_cast<uint8_t>(c.flags >> 8);
    }
    const std::string patched = m_dir + "/flags.zip";
    write_file(patched, copy);
    ZipReader reader;
    ASSERT_EQ(open(reader, patched), c.expected);
    if (c.expected != kzv_ok) continue;
    ZipEntry entry;
    // The first call passes over the manifest; the second yields app.js, whose data has to come
    // out unchanged.
    ASSERT_EQ(reader.next_file(entry), kzv_ok);
    ASSERT_EQ(reader.next_file(entry), kzv_ok);
    EXPECT_EQ(read_all(reader, entry), data);
  }
}

TEST_F(ZipReaderTest, BundleHoldingOneNameTwiceDoesNotOpen) {
  // Duplicates are refused whether or not the two differ in content or compression, and for
  // directories as well as files.
  const std::vector<std::vector<Entry>> bundles = {
      {{"manifest.json", R"({"name":"a"})"}, {"app.js", "1"}, {"manifest.json", R"({"name":"b"})"}},
      {{"img/a.png", "1"}, {"img/a.png", "2", true}},
      {{"res/", ""}, {"res/", ""}},
  };
  for (const std::vector<Entry>& entries : bundles) {
    SCOPED_TRACE(entries.front().name);
    ZipReader reader;
    EXPECT_EQ(open(reader, make_zip(entries)), bundle_unsupported);
    EXPECT_FALSE(reader.is_open());
  }
  // Names that differ only in case are two files.
  ZipReader reader;
  EXPECT_EQ(open(reader, make_zip({{"a.js", "1"}, {"A.js", "2"}})), kzv_ok);
}

TEST_F(ZipReaderTest, BundleOfMoreThan4096EntriesDoesNotOpen) {
  // Written here rather than through the fixture: thousands of entries do not fit one
  // command-line argument.
  const auto write_many = [&](const std::string& path, int count) {
    // The entries are named f0, f1 and so on, all different, so a refusal cannot come from a
    // repeated name.
    const std::string command =
        "/usr/bin/python3 -c 'import sys,zipfile\n"
        "with zipfile.ZipFile(sys.argv[1], \"w\") as z:\n"
        "  for i in range(int(sys.argv[2])): z.writestr(\"f%d\" % i, b\"x\")' " +
        path + " " + std::to_string(count);
    // A failed ASSERT returns from the lambda only; the open that follows would then fail on the
    // missing file.
    ASSERT_EQ(std::system(command.c_str()), 0);
  };
  const std::string most = m_dir + "/most.zip";
  write_many(most, 4096);
  ZipReader reader;
  ASSERT_EQ(open(reader, most), kzv_ok);
  EXPECT_EQ(reader.file_count(), 4096u);
  // Closed so that the same reader can be opened on the second file.
  reader.close();

  const std::string over = m_dir + "/over.zip";
  write_many(over, 4097);
  EXPECT_EQ(open(reader, over), bundle_unsupported);
  // An end record that understates the count does not shorten the walk.
  std::vector<uint8_t> bytes = read_file(over);
  // The end record has 22 bytes when there is no comment, so it starts that far from the end of
  // the file.
  const size_t end = bytes.size() - 22;
  // Bytes 8 and 10 begin the two entry counts, for this disk and in total. Both become 1 instead
  // of 4097, with their high bytes cleared below, yet the directory still holds 4097 headers and
  // the bundle is refused as before.
  bytes[end + 8] = bytes[end + 10] = 1;
  bytes[end + 9] = bytes[end + 11] = 0;
  write_file(over, bytes);
  EXPECT_EQ(open(reader, over), bundle_unsupported);
}

}  // namespace
}  // namespace zv::appmgr
