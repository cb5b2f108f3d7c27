// Client connections over TLS: a self-signed certificate made for the test, a libwebsockets
// TLS echo server on loopback, and the layer's client trusting "cacert.pem" in the working
// directory, or the system CA bundle when that file is absent.
#include <gtest/gtest.h>
#include <libwebsockets.h>
#include <openssl/evp.h>
#include <openssl/pem.h>
#include <openssl/ssl.h>
#include <openssl/x509.h>
#include <openssl/x509v3.h>
#include <unistd.h>

#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <memory>
#include <string>
#include <thread>

#include "base/msg_types.h"
#include "base/vos/msg_queue.h"
#include "host/ws/websocket.h"
#include "host/ws/websocket_service.h"

namespace {

namespace fs = std::filesystem;

// Upper bound, 10 seconds, on the wait for one notice, so a notice that never comes fails the test
// instead of hanging it.
constexpr uint32_t s_watchdog_ms = 10000;

class TlsEnvironment : public ::testing::Environment {
 public:
  // gtest runs this once, before the first test, so Zv_Vos_Init has been called by the time a test
  // creates its message queue.
  void SetUp() override {
    Zv_Vos_Init();
    lws_set_log_level(LLL_ERR | LLL_WARN, nullptr);
  }
};

// Registration happens during static initialization, which puts the environment in place before
// RUN_ALL_TESTS without a main of its own.
const auto* const s_environment =
    ::testing::AddGlobalTestEnvironment(new TlsEnvironment);  // gtest owns it

// ---- A self-signed certificate for localhost and 127.0.0.1 ---------------------------------

struct PkeyFree {
  void operator()(EVP_PKEY* key) const { EVP_PKEY_free(key); }
};
struct X509Free {
  void operator()(X509* cert) const { X509_free(cert); }
};
struct SslCtxFree {
  void operator()(SSL_CTX* context) const { SSL_CTX_free(context); }
};
// unique_ptr calls its deleter only for a non-null pointer, so a failed fopen never reaches
// fclose.
struct FileClose {
  void operator()(FILE* file) const { std::fclose(file); }
};

// Builds an extension from its textual value and appends it to the certificate. The certificate is
// passed as both issuer and subject because it signs itself. X509_add_ext stores a copy, so the
// local extension is freed whether or not the call succeeds.
bool add_extension(X509* cert, int nid, const char* value) {
  X509V3_CTX context;
  X509V3_set_ctx_nodb(&context);
  X509V3_set_ctx(&context, cert, cert, nullptr, nullptr, 0);
  X509_EXTENSION* extension = X509V3_EXT_conf_nid(nullptr, &context, nid, value);
  if (extension == nullptr) return false;
  const bool added = X509_add_ext(cert, extension, -1) == 1;
  X509_EXTENSION_free(extension);
  return added;
}

// Writes cert.pem and key.pem into `dir`.
bool make_self_signed(const fs::path& dir) {
  std::unique_ptr<EVP_PKEY, PkeyFree> key(EVP_EC_gen("P-256"));
  std::unique_ptr<X509, X509Free> cert(X509_new());
  if (!key || !cert) return false;
  // The version field counts from zero: 2 means X.509 v3, the version that allows extensions.
  X509_set_version(cert.get(), 2);
  ASN1_INTEGER_set(X509_get_serialNumber(cert.get()), 1);
  // The validity window opens an hour in the past and closes 24 hours ahead, so a small clock
  // difference does not make the certificate not yet valid.
  X509_gmtime_adj(X509_getm_notBefore(cert.get()), -3600);
  X509_gmtime_adj(X509_getm_notAfter(cert.get()), 24 * 3600);
  X509_set_pubkey(cert.get(), key.get());
  X509_NAME* name = X509_get_subject_name(cert.get());
  X509_NAME_add_entry_by_txt(name, "CN", MBSTRING_ASC,
                             reinterpret_cast<const unsigned char*>("localhost"), -1, -1, 0);
  // Using the subject as the issuer is what makes the certificate self-signed.
  X509_set_issuer_name(cert.get(), name);
  if (!add_extension(cert.get(), NID_subject_alt_name, "DNS:localhost,IP:127.0.0.1") ||
      !add_extension(cert.get(), NID_basic_constraints, "critical,CA:TRUE") ||
      X509_sign(cert.get(), key.get(), EVP_sha256()) == 0) {
    return false;
  }
  std::unique_ptr<FILE, FileClose> cert_file(std::fopen((dir / "cert.pem").c_str(), "w"));
  std::unique_ptr<FILE, FileClose> key_file(std::fopen((dir / "key.pem").c_str(), "w"));
  // The key is written unencrypted, with no cipher or passphrase, so the server can load it
  // unattended. Both files are flushed and closed as the unique_ptrs go out of scope, before the
  // caller opens them by path.
  return cert_file && key_file && PEM_write_X509(cert_file.get(), cert.get()) == 1 &&
         PEM_write_PrivateKey(key_file.get(), key.get(), nullptr, nullptr, 0, nullptr,
                              nullptr) == 1;
}

// ---- A libwebsockets TLS echo server on its own thread -------------------------------------

struct EchoState {
  // Incremented on the service thread and read from the test's thread, hence atomic.
  std::atomic<int> established{0};
  std::string pending;  // service thread only
};

// Receiving only stores the message and asks for a writeable callback; the echo goes out from
// there, where libwebsockets expects writes. One buffer serves the whole context, so a second
// message arriving before the echo would replace the first.
int echo_callback(lws* wsi, lws_callback_reasons reason, void* user, void* in, size_t length) {
  auto* state = static_cast<EchoState*>(lws_context_user(lws_get_context(wsi)));
  switch (reason) {
    case LWS_CALLBACK_ESTABLISHED:
      ++state->established;
      return 0;
    case LWS_CALLBACK_RECEIVE:
      // lws_write needs LWS_PRE writable bytes in front of the payload for its framing. For "over
      // tls" the buffer holds LWS_PRE + 8 bytes, and the writeable case sends the last 8.
      state->pending.assign(LWS_PRE, '\0');
      state->pending.append(static_cast<const char*>(in), length);
      lws_callback_on_writable(wsi);
      return 0;
    case LWS_CALLBACK_SERVER_WRITEABLE: {
      const size_t count = state->pending.size() - LWS_PRE;
      auto* data = reinterpret_cast<unsigned char*>(state->pending.data()) + LWS_PRE;
      // Returning -1 makes libwebsockets close the connection.
      return lws_write(wsi, data, count, LWS_WRITE_TEXT) < 0 ? -1 : 0;
    }
    default:
      return lws_callback_http_dummy(wsi, reason, user, in, length);
  }
}

const lws_protocols s_echo_protocols[] = {
    {"echo", echo_callback, 0, 4096, 0, nullptr, 0},
    {nullptr, nullptr, 0, 0, 0, nullptr, 0},
};

class TlsEchoServer {
 public:
  explicit TlsEchoServer(const fs::path& dir) {
    // The info structure holds only pointers into these strings, so they have to live until the
    // vhost has been created.
    const std::string cert = (dir / "cert.pem").string();
    const std::string key = (dir / "key.pem").string();
    lws_context_creation_info info{};
    // Port 0 lets the system pick a free port; the real number is read back from the vhost below.
    info.port = 0;
    info.iface = "127.0.0.1";
    info.protocols = s_echo_protocols;
    info.gid = -1;
    info.uid = -1;
    info.user = &m_state;
    // With explicit vhosts, lws_create_context makes none itself. The separate lws_create_vhost
    // call returns the handle needed to ask for the port.
    info.options = LWS_SERVER_OPTION_DO_SSL_GLOBAL_INIT | LWS_SERVER_OPTION_DISABLE_IPV6 |
                   LWS_SERVER_OPTION_EXPLICIT_VHOSTS;
    info.ssl_cert_filepath = cert.c_str();
    info.ssl_private_key_filepath = key.c_str();
    // The server makes no client connections; a client context of our own keeps
    // libwebsockets from loading (and, on this version, never freeing) the system CA store.
    info.provided_client_ssl_ctx = m_unused_client.get();
    m_context = lws_create_context(&info);
    // On either failure the port stays 0 and no thread starts; the fixture's check on port() then
    // reports it.
    if (m_context == nullptr) return;
    lws_vhost* vhost = lws_create_vhost(m_context, &info);
    if (vhost == nullptr) return;
    m_port = lws_get_vhost_listen_port(vhost);
    m_thread = std::thread([this] {
      while (!m_stop.load()) lws_service(m_context, 10);
    });
  }
  // The order matters: set the flag, wake lws_service, join, and only then destroy the context the
  // thread was using. The members, including the state and the client SSL context, are destroyed
  // after this body and so outlive the libwebsockets context.
  ~TlsEchoServer() {
    m_stop.store(true);
    if (m_context != nullptr) lws_cancel_service(m_context);
    if (m_thread.joinable()) m_thread.join();
    if (m_context != nullptr) lws_context_destroy(m_context);
  }
  TlsEchoServer(const TlsEchoServer&) = delete;
  TlsEchoServer& operator=(const TlsEchoServer&) = delete;

  int port() const { return m_port; }
  int established() const { return m_state.established.load(); }

 private:
  EchoState m_state;
  std::unique_ptr<SSL_CTX, SslCtxFree> m_unused_client{SSL_CTX_new(TLS_client_method())};
  lws_context* m_context = nullptr;
  int m_port = 0;
  std::atomic<bool> m_stop{false};
  std::thread m_thread;
};

// ---- The layer's client in a fresh working directory ---------------------------------------

// A websocket service of the test's own, created in `dir` as working directory (it reads its
// CA file there, once), with its service loop on a thread.
class ClientInDirectory {
 public:
  // The previous directory is recorded before the body changes it. The working directory belongs
  // to the whole process, so two of these objects must not overlap. The thread starts last, once
  // directory and queue are in place.
  explicit ClientInDirectory(const fs::path& dir) : m_previous(fs::current_path()) {
    fs::current_path(dir);
    m_queue = Zv_Vos_MsgQueueCreate("tlsowner", 16, 24);
    m_thread = std::thread([this] { m_service.run(); });
  }
  // The service thread is joined before its owner queue is deleted, so no notice can be posted to
  // a deleted queue.
  ~ClientInDirectory() {
    m_service.stop();
    m_thread.join();
    (void)Zv_Vos_MsgQueueDelete(m_queue);
    fs::current_path(m_previous);
  }
  ClientInDirectory(const ClientInDirectory&) = delete;
  ClientInDirectory& operator=(const ClientInDirectory&) = delete;

  sZvWebSocket* connect(const std::string& url) {
    ZvWebSocketConnectInfo info{};
    // This pointer is valid only while the caller's string lives; for a temporary from url() that
    // is until the end of the calling statement.
    info.url = url.c_str();
    info.owner_queue = m_queue;
    return m_service.connect(info);
  }
  zv::ws::WebSocketService& service() { return m_service; }

  // Waits for the next notice from any socket of this client. It uses EXPECT because ASSERT needs
  // a function returning void, so a message is returned even after a timeout and the caller checks
  // its subtype.
  ZvVosQueueMsg next_notice() {
    ZvVosQueueMsg message{};
    EXPECT_EQ(zv::vos::receive(m_queue, s_watchdog_ms, message), kzv_ok) << "no notice";
    EXPECT_EQ(message.type, kzv_msg_websocket);
    return message;
  }

 private:
  fs::path m_previous;
  zv::ws::WebSocketService m_service;
  int32_t m_queue = 0;
  std::thread m_thread;
};

class WebSocketTlsTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // mkdtemp replaces the X's in place, so this must be a writable array and not a pointer to a
    // literal.
    char pattern[] = "/tmp/zv_ws_tls_XXXXXX";
    ASSERT_NE(mkdtemp(pattern), nullptr);
    m_dir = pattern;
    ASSERT_TRUE(make_self_signed(m_dir));
    m_server = std::make_unique<TlsEchoServer>(m_dir);
    ASSERT_GT(m_server->port(), 0);
    // A subdirectory of its own keeps the server's files apart: the client sees a cacert.pem only
    // if the test puts one there.
    m_work = m_dir / "work";
    fs::create_directory(m_work);
  }
  void TearDown() override {
    // The server is stopped before its directory is removed.
    m_server.reset();
    fs::remove_all(m_dir);
  }

  std::string url() const { return "wss://127.0.0.1:" + std::to_string(m_server->port()) + "/"; }

  fs::path m_dir;
  fs::path m_work;  // the client's working directory
  std::unique_ptr<TlsEchoServer> m_server;
};

TEST_F(WebSocketTlsTest, CertificateInCacertPemIsTrusted) {
  fs::copy_file(m_dir / "cert.pem", m_work / "cacert.pem");
  ClientInDirectory client(m_work);
  sZvWebSocket* socket = client.connect(url());
  ASSERT_NE(socket, nullptr);
  ASSERT_EQ(client.next_notice().subtype, kzv_websocket_connected);
  const std::string text = "over tls";
  ASSERT_EQ(client.service().send(*socket, zv::ws::MessageKind::Text, text.data(),
                                  static_cast<uint32_t>(text.size())),
            text.size());
  ASSERT_EQ(client.next_notice().subtype, kzv_websocket_received);
  char buffer[32] = {};
  // The received notice carries no text here; the 8 bytes are fetched separately into the larger
  // buffer.
  ASSERT_EQ(client.service().receive(*socket, buffer, sizeof buffer), text.size());
  EXPECT_EQ(std::string(buffer, text.size()), text);
  // Counted on the server's thread, which may write its handshake answer before counting: the
  // echo shows that it has.
  EXPECT_EQ(m_server->established(), 1);
  client.service().close(*socket);
}

TEST_F(WebSocketTlsTest, WithoutCacertPemTheSystemBundleRefusesASelfSignedServer) {
  ClientInDirectory client(m_work);
  sZvWebSocket* socket = client.connect(url());
  // A refused certificate does not show in connect's result: the handle is non-null and the
  // failure arrives later as a closed notice.
  ASSERT_NE(socket, nullptr);
  const ZvVosQueueMsg notice = client.next_notice();
  ASSERT_EQ(notice.subtype, kzv_websocket_closed);
  ZvWebSocketCloseInfo info{};
  // The payload is copied into a properly typed object, which avoids alignment and aliasing
  // trouble from casting its bytes.
  std::memcpy(&info, notice.payload, sizeof info);
  EXPECT_EQ(info.reason, kzv_websocket_reason_closed);
  EXPECT_EQ(info.socket, socket);
  // The handshake never got as far as the server's websocket.
  EXPECT_EQ(m_server->established(), 0);
  // After the closed notice the handle still exists: send accepts 0 bytes, and the test still has
  // to close it.
  EXPECT_EQ(client.service().send(*socket, zv::ws::MessageKind::Text, "x", 1), 0u);
  client.service().close(*socket);
}

// The CA file is read at the first wss:// connection, not when the service starts: a file
// that changes after a plain connection made the service's context is read as it then is.
TEST_F(WebSocketTlsTest, CaFileIsReadAtTheFirstSecureConnection) {
  // A second certificate with the same name but a different key. Trusting it would make the real
  // server's handshake fail, so the final connection succeeds only if the replaced file is the one
  // that was read.
  const fs::path other = m_dir / "other";
  fs::create_directory(other);
  ASSERT_TRUE(make_self_signed(other));
  fs::copy_file(other / "cert.pem", m_work / "cacert.pem");
  ClientInDirectory client(m_work);
  sZvWebSocket* plain = client.connect("ws://127.0.0.1:1/");
  ASSERT_NE(plain, nullptr);
  // Waiting for this notice ensures the service has already handled a plain connection before the
  // file is replaced.
  ASSERT_EQ(client.next_notice().subtype, kzv_websocket_closed) << "nothing listens on port 1";
  client.service().close(*plain);

  // Without overwrite_existing, copy_file reports an error when the target is already there.
  fs::copy_file(m_dir / "cert.pem", m_work / "cacert.pem", fs::copy_options::overwrite_existing);
  sZvWebSocket* socket = client.connect(url());
  ASSERT_NE(socket, nullptr);
  EXPECT_EQ(client.next_notice().subtype, kzv_websocket_connected);
  client.service().close(*socket);
}

}  // namespace
