/*
 * Turns a list of entries into a zip on disk: the entries are encoded as JSON, quoted for the
 * shell and passed to a Python script that must exit with 0. A test can then load the archive as
 * bytes, find a header by its signature, change bytes and write the result back before a reader
 * opens it. The checks in these helpers are non-fatal, so after a failure the helper still returns
 * and the test goes on.
 */
#pragma once
// Zip fixtures for the bundle tests, written by Python's zipfile into a fresh temporary
// directory per test, and helpers for damaging them byte by byte.

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "appmgr/bundle/zip_reader.h"
#include "support/base/temp_tree.h"
#include "support/test_paths.h"

namespace zv::appmgr {

struct Entry {
  std::string name;
  std::string data;
  bool deflate = false;
  size_t zeros = 0;  // when not 0: the data is this many zero bytes
};

inline std::string json_string(const std::string& text) {
  std::string out = "\"";
  for (unsigned char c : text) {
    // Quotes and backslashes would end or alter the JSON string, so each gets a backslash in
    // front.
    if (c == '"' || c == '\\') {
      out += '\\';
      out += static_cast<char>(c);
    } else if (c < 0x20 || c >= 0x7f) {
      char escaped[8];
      std::snprintf(escaped, sizeof escaped, "\\u%04x", c);
      out += escaped;
    } else {
      out += static_cast<char>(c);
    }
  }
  return out + "\"";
}

// Shell quoting for one argument.
inline std::string shell_quoted(const std::string& text) {
  std::string out = "'";
  // A single quote cannot be escaped inside single quotes, so the quoting is closed, an escaped
  // quote added and the quoting reopened: it's becomes 'it'\''s'.
  for (char c : text) out += c == '\'' ? std::string("'\\''") : std::string(1, c);
  return out + "'";
}

inline std::vector<uint8_t> read_file(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

inline void write_file(const std::string& path, const std::vector<uint8_t>& bytes) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
}

// Offset of the first occurrence of a four-byte zip signature.
inline size_t find_signature(const std::vector<uint8_t>& bytes, uint32_t signature) {
  // Least significant byte first, as zip stores it: 0x04034b50 is sought as 50 4b 03 04.
  const uint8_t wanted[4] = {static_cast<uint8_t>(signature), static_cast<uint8_t>(signature >> 8),
                             static_cast<uint8_t>(signature >> 16),
                             static_cast<uint8_t>(signature >> 24)};
  auto it = std::search(bytes.begin(), bytes.end(), std::begin(wanted), std::end(wanted));
  EXPECT_NE(it, bytes.end());
  // Without a match this equals bytes.size(), which is not a valid index.
  return static_cast<size_t>(it - bytes.begin());
}

constexpr uint32_t central_signature = 0x02014b50;
constexpr uint32_t local_signature = 0x04034b50;

// Data that deflate shrinks but that is not one repeated byte, so a damaged byte shows.
inline std::string sample_data(size_t length) {
  std::string data;
  uint32_t state = 12345;
  for (size_t i = 0; i < length; ++i) {
    // The fixed seed and wrapping 32-bit arithmetic give the same text on each run, with letters
    // from a to h; the first state is 3554416254, whose upper half 54236 modulo 8 is 4, so the
    // text starts with e.
    state = state * 1103515245 + 12345;
    data += static_cast<char>('a' + (state >> 16) % 8);
  }
  return data;
}

// Writes the entries as a zip at `path` with Python's zipfile.
inline void write_zip(const std::string& path, const std::vector<Entry>& entries) {
  std::string json = "[";
  for (const Entry& e : entries) {
    if (json.size() > 1) json += ",";
    json += "{\"name\":" + json_string(e.name) + ",\"data\":" + json_string(e.data) +
            ",\"deflate\":" + (e.deflate ? "true" : "false") +
            (e.zeros != 0 ? ",\"zeros\":" + std::to_string(e.zeros) : std::string()) + "}";
  }
  json += "]";
  std::string command = "/usr/bin/python3 " +
                        shell_quoted(test::source_dir() + "/tests/appmgr/bundle/make_zip.py") +
                        " " + shell_quoted(path) + " " + shell_quoted(json);
  EXPECT_EQ(std::system(command.c_str()), 0);
}

class ZipFixture : public ::testing::Test {
 protected:
  void SetUp() override { m_dir = test::make_temp_dir("zv_zip_reader"); }
  void TearDown() override { std::filesystem::remove_all(m_dir); }

  std::string make_zip(const std::vector<Entry>& entries, const std::string& file = "b.zip") {
    std::string path = m_dir + "/" + file;
    write_zip(path, entries);
    return path;
  }

  ZvStatus open(ZipReader& reader, const std::string& path) {
    FilePtr file(std::fopen(path.c_str(), "rb"));
    EXPECT_NE(file, nullptr);
    return reader.open(std::move(file), 0, max_bundle_length);
  }

  std::string read_all(ZipReader& reader, ZipEntry& entry) {
    std::string data(entry.uncompressed_size, '\0');
    // Reads the whole entry in one call from offset 0; if that fails, the checks report it and the
    // caller still gets a string of the full size.
    auto got = reader.read(entry, 0, std::span(reinterpret_cast<uint8_t*>(data.data()), data.size()));
    EXPECT_TRUE(got.ok()) << got.status();
    EXPECT_EQ(got.value_or(0), entry.uncompressed_size);
    return data;
  }

  std::string m_dir;
};

using ZipReaderTest = ZipFixture;

}  // namespace zv::appmgr
