#pragma once
// A registry on a fresh copy of the runtime tree: its own key/value stores, the main thread
// acting as the system, subscriber queues, and zip bundles written by Python's zipfile into
// the tree's staging folder.

#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <fstream>
#include <memory>
#include <optional>
#include <regex>
#include <string>
#include <vector>

#include "support/appmgr/zip_fixture.h"
#include "appmgr/registry/app_registry.h"
#include "base/fs/kv_store.h"
#include "base/fs/vfs.h"
#include "base/msg_types.h"
#include "base/vos/msg_queue.h"
#include "base/vos/thread.h"
#include "support/runtime_tree.h"

namespace zv::appmgr {

// A subscriber queue and what it received.
class Subscriber {
 public:
  explicit Subscriber(const char* name = "appsub", uint16_t capacity = 40)
      : m_queue(Zv_Vos_MsgQueueCreate(name, capacity, sizeof(ZvAppmgrMsg))) {
    EXPECT_GT(m_queue, 0);
  }
  ~Subscriber() {
    if (m_queue > 0) (void)Zv_Vos_MsgQueueDelete(m_queue);
  }
  Subscriber(const Subscriber&) = delete;
  Subscriber& operator=(const Subscriber&) = delete;

  int32_t queue() const { return m_queue; }
  void remove() {
    (void)Zv_Vos_MsgQueueDelete(m_queue);
    m_queue = 0;
  }

  struct Notice {
    uint16_t subtype;
    ZvAppmgrMsg payload;
  };
  // Everything waiting now, in order.
  std::vector<Notice> drain() {
    std::vector<Notice> out;
    ZvVosQueueMsg message{};
    while (vos::receive(m_queue, 0, message) == kzv_ok) {
      EXPECT_EQ(message.type, kzv_msg_appmgr);
      EXPECT_EQ(message.payload_length, sizeof(ZvAppmgrMsg));
      Notice notice{message.subtype, {}};
      std::memcpy(&notice.payload, message.payload, sizeof notice.payload);
      out.push_back(notice);
    }
    return out;
  }
  std::vector<uint16_t> subtypes() {
    std::vector<uint16_t> out;
    for (const Notice& n : drain()) out.push_back(n.subtype);
    return out;
  }

 private:
  int32_t m_queue;
};

class RegistryTree : public ::testing::Test {
 protected:
  void SetUp() override {
    m_root = test::copy_runtime_tree("zv_registry_");
    ASSERT_FALSE(m_root.empty());
    fs::vfs_set_main_root(m_root.c_str());
    zv_vfs_set_overlay_root(nullptr);
    Zv_Vos_ProcessSetDefaultId(kzv_app_id_system);
    std::filesystem::create_directories(host("staging"));
    s_clockfaces.clear();
  }
  void TearDown() override {
    stop();
    std::error_code ignored;
    std::filesystem::remove_all(m_root, ignored);
  }

  static void record_clockface(const ZvUuid& uuid) { s_clockfaces.push_back(uuid); }

  RegistryOptions options() {
    RegistryOptions options;
    options.clockface = record_clockface;
    // Long enough that a wait that should not happen hangs the test.
    options.timings.reply_timeout_ms = 600000;
    options.timings.send_tries = 3;
    options.timings.retry_interval_ms = 5;
    return options;
  }

  // Starts a registry on the tree; the start-up's standard output is kept in m_banner.
  AppRegistry& start(std::optional<RegistryOptions> with = std::nullopt) {
    stop();
    m_registry = std::make_unique<AppRegistry>(with.value_or(options()));
    m_installed.emplace(*m_registry);
    // The base's UUID lookups go to the registry, as start-up points them.
    install_uuid_registry();
    ::testing::internal::CaptureStdout();
    EXPECT_EQ(m_registry->init(), kzv_ok);
    // The system log shares standard output; only the registry's own lines count here.
    static const std::regex log_line(R"(\[[VDIWEA]\]\[[0-9:.]+\]\[\] [^\r]*\r\n)");
    m_banner = std::regex_replace(::testing::internal::GetCapturedStdout(), log_line, "");
    return *m_registry;
  }
  void stop() {
    m_installed.reset();
    m_registry.reset();
  }

  std::string host(const std::string& relative) const { return m_root + "/" + relative; }
  bool exists(const std::string& relative) const {
    return std::filesystem::exists(host(relative));
  }
  static std::string read(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
  }
  static void write(const std::string& path, const std::string& content) {
    std::filesystem::create_directories(std::filesystem::path(path).parent_path());
    std::ofstream(path, std::ios::binary) << content;
  }

  // The raw value of a key of store 114, or nullopt when absent.
  std::optional<std::vector<uint8_t>> key(uint16_t k) {
    ZvHandle handle = 0;
    EXPECT_EQ(Zv_Kv_Open(kzv_appmgr_store, &handle), kzv_ok);
    std::vector<uint8_t> value(kzv_kv_max_value_length);
    uint16_t length = 0;
    const ZvStatus status = Zv_Kv_Read(handle, k, static_cast<uint16_t>(value.size()), &length,
                                       value.data());
    (void)Zv_Kv_Close(handle);
    if (status != kzv_ok) return std::nullopt;
    value.resize(length);
    return value;
  }
  ZvAppmgrHeader header() {
    ZvAppmgrHeader out{};
    EXPECT_EQ(m_registry->read_header(out), kzv_ok);
    return out;
  }

  // A zip bundle in the staging folder; its device path.
  std::string bundle(const std::string& file, const std::string& manifest,
                     std::vector<Entry> extra = {}) {
    extra.push_back({"manifest.json", manifest, true});
    write_zip(host("staging/" + file), extra);
    return "/system/staging/" + file;
  }

  static std::string manifest(const std::string& uuid, const std::string& build,
                              const std::string& more = "") {
    return "{\"name\":\"Hello\",\"uuid\":\"" + uuid + "\",\"buildId\":\"" + build + "\"" + more +
           "}";
  }

  struct Outcome {
    ZvStatus status = kzv_ok;
    uint32_t id = kzv_app_id_none;
    bool already_installed = false;
  };
  // The registry's steps in the package manager's order; a failed step runs the error step
  // and the clean-up.
  Outcome install(const std::string& device_path) {
    Outcome out;
    ZvAppBundle bundle{};
    out.status = Zv_AppBundle_Open(device_path.c_str(), &bundle);
    if (out.status != kzv_ok) return out;
    AppRegistry& r = *m_registry;
    uint8_t installed = 0;
    out.status = r.is_bundle_installed(&bundle, installed);
    if (out.status == kzv_ok && installed != 0) {
      out.already_installed = true;
    } else if (out.status == kzv_ok) {
      out.status = r.allocate_local_id(&bundle, out.id);
      bool begun = false;
      if (out.status == kzv_ok) {
        out.status = r.begin_install(&bundle, out.id);
        begun = true;
      }
      if (out.status == kzv_ok) out.status = r.install_to_flash(&bundle, out.id);
      if (out.status == kzv_ok) out.status = r.register_app_properties(&bundle, out.id);
      if (out.status == kzv_ok) out.status = r.allocate_stores(&bundle, out.id);
      if (out.status == kzv_ok) out.status = r.finish_install(&bundle, out.id);
      if (out.status != kzv_ok && begun) {
        EXPECT_EQ(r.on_error(out.id), kzv_ok);
        EXPECT_EQ(r.clean(), kzv_ok);
      }
    }
    (void)Zv_AppBundle_Close(&bundle);
    return out;
  }

  static ZvUuid uuid_of(const char* text) {
    ZvUuid uuid{};
    EXPECT_EQ(Zvutil_Uuid_FromString(text, &uuid), 1);
    return uuid;
  }

  std::string m_root;
  std::string m_banner;
  fs::KvStores m_stores;
  fs::KvStores::Install m_kv{m_stores};
  std::unique_ptr<AppRegistry> m_registry;
  std::optional<AppRegistry::Install> m_installed;
  static inline std::vector<ZvUuid> s_clockfaces;
};

}  // namespace zv::appmgr
