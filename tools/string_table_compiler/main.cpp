// zv_string_table_compiler TABLE BLOB_DIR HEADER DEVICE_DIR
//
// Compiles the string-table source TABLE into BLOB_DIR/<ll>_<CC>.bin for the 18 supported
// locales and writes HEADER, the C++ header of the named ids and of the blobs' sizes under
// their device paths DEVICE_DIR<ll>_<CC>.bin. Any fault of the source is reported on standard
// error, naming the file, line and row, and the exit status is 1.
#include <cstdio>
#include <fstream>
#include <iterator>
#include <string>

#include "table_compiler.h"
#include "table_source.h"

namespace {

bool write_file(const std::string& path, const void* data, size_t size) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out.write(static_cast<const char*>(data), static_cast<std::streamsize>(size));
  out.close();
  if (!out) std::fprintf(stderr, "zv_string_table_compiler: cannot write %s\n", path.c_str());
  return static_cast<bool>(out);
}

int fail(const std::string& message) {
  std::fprintf(stderr, "zv_string_table_compiler: %s\n", message.c_str());
  return 1;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 5) {
    return fail("usage: zv_string_table_compiler TABLE BLOB_DIR HEADER DEVICE_DIR");
  }
  const std::string table_path = argv[1];
  const std::string blob_dir = argv[2];
  const std::string header_path = argv[3];
  const std::string device_dir = argv[4];

  std::ifstream in(table_path, std::ios::binary);
  if (!in) return fail("cannot read " + table_path);
  const std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());

  std::string error;
  const auto source = zv::tools::parse_table_source(table_path, text, error);
  if (!source) return fail(error);
  const auto locales = zv::tools::read_all_locale_texts(error);
  if (!locales) return fail(error);
  const auto table = zv::tools::compile_table(*source, *locales, device_dir, error);
  if (!table) return fail(error);

  for (const zv::tools::CompiledBlob& blob : table->blobs) {
    if (!write_file(blob_dir + "/" + blob.file_name, blob.bytes.data(), blob.bytes.size())) {
      return 1;
    }
  }
  return write_file(header_path, table->header.data(), table->header.size()) ? 0 : 1;
}
