// The crypto module: digests, random values, keys, AES-GCM and HMAC on known answers (FIPS
// 180, NIST GCM, HMAC values of an independent implementation), and the errors each method
// gives or rejects with. Promises settle before the methods return; the promise jobs run when
// the fake app thread takes message 97.

// Replacing the generator's method is OpenSSL's one way to make it fail; it is deprecated in
// OpenSSL 3 but kept.
#define OPENSSL_SUPPRESS_DEPRECATED
#include <openssl/rand.h>

#include <string>
#include <vector>

#include "support/js/api_fixture.h"

namespace zv::test {
namespace {

using Lines = std::vector<std::string>;

// Script text that run_body puts in front of a body. bytes and text give back an ArrayBuffer
// rather than a view, because digest refuses a Uint8Array. show reports a promise: an ArrayBuffer
// as hex, an error as "rejected name: message", and a reason without a name as it stands, which is
// how "rejected Unrecognized algorithm" comes without "Error:" in the digest test. thrown reports
// an error raised at the call itself, so the two helpers tell a synchronous throw from a
// rejection.
constexpr const char* crypto_prelude =
    "var crypto = require('crypto'); var subtle = crypto.subtle;\n"
    "function out(v) { console.log(String(v)); }\n"
    "function hex(b) { return Array.prototype.map.call(new Uint8Array(b), function(x) {\n"
    "  return (x < 16 ? '0' : '') + x.toString(16); }).join(''); }\n"
    "function bytes(h) { var u = new Uint8Array(h.length / 2);\n"
    "  for (var i = 0; i < u.length; i++) u[i] = parseInt(h.substr(2 * i, 2), 16);\n"
    "  return u.buffer; }\n"
    "function text(s) { var u = new Uint8Array(s.length);\n"
    "  for (var i = 0; i < s.length; i++) u[i] = s.charCodeAt(i); return u.buffer; }\n"
    "function show(p) { p.then(function(v) { out(v instanceof ArrayBuffer ? hex(v) : v); },\n"
    "  function(e) { out('rejected ' + (e && e.name ? e.name + ': ' + e.message : e)); }); }\n"
    "function thrown(f) { try { f(); out('no throw'); } catch (e) { out(e.name + ': ' + e.message); } }\n"
    "var key32 = bytes('000102030405060708090a0b0c0d0e0f101112131415161718191a1b1c1d1e1f');\n"
    "function hmacKey(hash, usages) { return subtle.importKey('raw', key32,\n"
    "  {name: 'HMAC', hash: hash}, true, usages || ['sign', 'verify']); }\n"
    "var gcmKey = bytes('feffe9928665731c6d6a8f9467308308');\n"
    "var gcm = {name: 'AES-GCM', iv: bytes('cafebabefacedbaddecaf888'),\n"
    "  additionalData: bytes('feedfacedeadbeeffeedfacedeadbeefabaddad2')};\n"
    "var plain = bytes('d9313225f88406e5a55909c5aff5269a86a7a9531534f7da2e4c303d8a318a721c3c0c95956809"
    "532fcf0e2449a6b525b16aedf5aa0de657ba637b39');\n";

// OpenSSL's random generator failing every draw, for the object's life.
class FailingRandom {
 public:
  // The member is initialised before the body runs, so the method in use is saved before it is
  // replaced. The other way round, the destructor would put back the failing method.
  FailingRandom() : m_previous(RAND_get_rand_method()) { RAND_set_rand_method(&s_failing); }
  ~FailingRandom() { RAND_set_rand_method(m_previous); }
  // A copy would run the destructor a second time and restore the generator while the first object
  // still needs it failing.
  FailingRandom(const FailingRandom&) = delete;
  FailingRandom& operator=(const FailingRandom&) = delete;

 private:
  // OpenSSL takes 1 from a generator as success, so 0 is a failed draw; the buffer is left as it
  // was.
  static int fail(unsigned char*, int) { return 0; }
  // The slots of RAND_METHOD are seed, bytes, cleanup, add, pseudorand and status, so fail stands
  // for bytes and pseudorand. The table is static because OpenSSL keeps the pointer it is given
  // and not a copy.
  static inline RAND_METHOD s_failing{nullptr, &fail, nullptr, nullptr, &fail, nullptr};
  const RAND_METHOD* m_previous;
};

class Crypto : public ApiTest {
 protected:
  // Version 6.0 has the whole module. OlderAppsSeeOnlyTheDigest restarts the engine for lower
  // versions.
  void SetUp() override { start_engine(true, ZvJsApiVersion{6, 0, 0, {}}); }

  // The body's lines once its promise jobs, and the jobs those queue, have run.
  Lines run_body(const std::string& body) {
    // The positions are cut off since the prelude's own lines would shift the line numbers of
    // every body. Expected lines here therefore hold only the printed text.
    return without_positions(run_settled(std::string(crypto_prelude) + body));
  }
};

// The three thrown lines come first although the script has them last: a wrong argument throws
// during the call and prints at once, while show prints from a promise job that runs after the
// script. SHA-1 is a well-formed argument that digest does not support, so it rejects instead of
// throwing. The second digest is that of empty input.
TEST_F(Crypto, DigestsAreSha256OfTheBuffer) {
  EXPECT_EQ(run_body("show(subtle.digest('SHA-256', text('abc')));\n"
                     "show(subtle.digest({name: 'SHA-256'}, new ArrayBuffer(0)));\n"
                     "show(subtle.digest('SHA-1', text('abc')));\n"
                     "thrown(function() { subtle.digest('SHA-256', new Uint8Array(2)); });\n"
                     "thrown(function() { subtle.digest({}, new ArrayBuffer(1)); });\n"
                     "thrown(function() { subtle.digest(5, new ArrayBuffer(1)); });"),
            (Lines{"TypeError: Argument at index 1 is not a ArrayBuffer",
                   "TypeError: Expected property `name` to be a string",
                   "TypeError: Argument at index 0 is not a string or object",
                   "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad",
                   "e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855",
                   "rejected Unrecognized algorithm"}));
}

// The quota lies between the two sizes tried: 65535 bytes are filled and 65536 are refused. About
// one random byte in 256 is zero, so some 65280 of the 65535 should be nonzero and the bound of
// 60000 leaves wide room for chance. The four 32-bit words together are zero once in 2^128 draws.
TEST_F(Crypto, RandomValuesFillIntegerArraysUpToTheQuota) {
  EXPECT_EQ(run_body("var a = new Uint8Array(65535); out(crypto.getRandomValues(a));\n"
                     "var nonzero = 0; for (var i = 0; i < a.length; i++) if (a[i]) nonzero++;\n"
                     "out(nonzero > 60000);\n"
                     "var w = new Uint32Array(4); crypto.getRandomValues(w); out(w[0] || w[1]\n"
                     "  || w[2] || w[3] ? 'filled' : 'zero');\n"
                     "a = null;  // the quota, not the app's heap, must refuse the next one\n"
                     "thrown(function() { crypto.getRandomValues(new Uint8Array(65536)); });\n"
                     "thrown(function() { crypto.getRandomValues(new Float32Array(2)); });\n"
                     "thrown(function() { crypto.getRandomValues(new ArrayBuffer(2)); });"),
            (Lines{"undefined", "true", "filled",
                   "TypeError: QuotaExceededError: TypedArray is too large",
                   "TypeError: Invalid argument: Expected an integer-based TypedArray",
                   "TypeError: Invalid argument: Expected a TypedArray"}));
}

// The inner block ends the life of FailingRandom before the second body runs, so that body also
// shows that the generator is back and that the earlier failure left nothing behind in the engine.
TEST_F(Crypto, AFailedDrawOfTheGeneratorIsAnError) {
  {
    FailingRandom failing;
    EXPECT_EQ(run_body("var a = new Uint8Array(4);\n"
                       "thrown(function() { crypto.getRandomValues(a); });"),
              Lines{"TypeError: Failed to get random values"});
  }
  EXPECT_EQ(run_body("out(crypto.getRandomValues(new Uint32Array(4)));"), Lines{"undefined"});
}

// The sealed buffer is the ciphertext with the tag behind it: the first line shows 8 bytes of the
// one, the last 16 bytes of the other and the growth of 16. Tag lengths count bytes, so 12 makes
// the result 12 longer and 17 is refused. A 15-byte input is shorter than a tag and fails like
// changed data does. The "true" of the good decryption comes after the rejections because its
// then() costs one more turn.
TEST_F(Crypto, AesGcmMatchesNistAndRefusesChangedData) {
  EXPECT_EQ(
      run_body(
          "subtle.importKey('raw', gcmKey, 'AES-GCM', false, ['encrypt', 'decrypt'])\n"
          ".then(function(key) {\n"
          "  return subtle.encrypt(gcm, key, plain).then(function(sealed) {\n"
          "    out(hex(sealed).slice(0, 16) + ' ' + hex(sealed).slice(-32) + ' ' +\n"
          "      (sealed.byteLength - plain.byteLength));\n"
          "    show(subtle.decrypt(gcm, key, sealed).then(function(p) {\n"
          "      return hex(p) == hex(plain); }));\n"
          "    var changed = bytes('feedfacedeadbeeffeedfacedeadbeefabaddad3');\n"
          "    show(subtle.decrypt({name: 'AES-GCM', iv: gcm.iv, additionalData: changed}, key,\n"
          "      sealed));\n"
          "    show(subtle.decrypt(gcm, key, new ArrayBuffer(15)));\n"
          "    show(subtle.encrypt({name: 'AES-GCM', iv: new ArrayBuffer(11)}, key, plain));\n"
          "    show(subtle.encrypt({name: 'AES-GCM', iv: gcm.iv, tagLength: 17}, key, plain));\n"
          "    show(subtle.encrypt('AES-GCM', key, plain));\n"
          "    show(subtle.encrypt({name: 'AES-GCM', iv: gcm.iv, tagLength: 12}, key, plain)\n"
          "      .then(function(s) { return s.byteLength - plain.byteLength; }));\n"
          "    show(subtle.sign('HMAC', key, plain));\n"
          "  });\n"
          "});"),
      // Settled promises report in turn; those behind a then() a turn later.
      (Lines{"42831ec221777424 5bc94fbc3221a5db94fae95ae7121a47 16",
             "rejected Error: Failed to decrypt and authenticate buffer",
             "rejected Error: Failed to decrypt and authenticate buffer",
             "rejected TypeError: Invalid argument: Invalid `iv` buffer length",
             "rejected TypeError: Invalid argument: Invalid tag length",
             "rejected TypeError: Argument is not a BufferSource",
             "rejected TypeError: Invalid argument: Invalid crypto key usage", "true", "12"}));
}

// No sign call names a hash, so the two MACs, 32 bytes for SHA-256 and 20 for SHA-1, show that it
// comes from the key. A wrong MAC of the right length resolves to false, but one of 31 bytes
// rejects. slice(0) copies the MAC before its last byte is flipped, since the good one is used
// again below. The flipped one is passed as a Uint8Array: verify takes views, unlike digest.
TEST_F(Crypto, HmacSignsWithTheKeysOwnHashAndVerifies) {
  EXPECT_EQ(
      run_body("var data = text('what do ya want for nothing?');\n"
               "hmacKey('SHA-256').then(function(key) {\n"
               "  return subtle.sign('HMAC', key, data).then(function(mac) {\n"
               "    out(hex(mac));\n"
               "    show(subtle.verify('HMAC', key, mac, data));\n"
               "    var bad = new Uint8Array(mac.slice(0)); bad[31] ^= 1;\n"
               "    show(subtle.verify('HMAC', key, bad, data));\n"
               "    show(subtle.verify('HMAC', key, mac.slice(0, 31), data));\n"
               "    show(subtle.verify('HMAC', key, 'x', data));\n"
               "  });\n"
               "}).then(function() { return hmacKey({name: 'SHA-1'}); }).then(function(key) {\n"
               "  out(JSON.stringify(key.algorithm));\n"
               "  return subtle.sign({name: 'HMAC'}, key, data).then(function(mac) {\n"
               "    out(hex(mac)); show(subtle.verify('HMAC', key, mac, data)); });\n"
               "});"),
      (Lines{"099805f4ac310786968565c098db515cc50862b420ae31e20238312344bed36a", "true", "false",
             "rejected Error: Invalid signature buffer length",
             "rejected TypeError: Invalid argument: `signature` should be `BufferSource`",
             "{\"name\":\"HMAC\",\"hash\":{\"name\":\"SHA-1\"}}",
             "33a6e775e966f0a3be89cee5d778b4cbb886dd57", "true"}));
}

// The blank keys throw at the call, so their two lines come first; the rest follow in the order
// their promises settle, and the export of the AES key comes last as it waits for its import.
// Usage entries count from 0, so 'fly' is entry 1. A 16-byte HMAC key is imported without
// complaint and refused only when it signs with SHA-256, where the 32 bytes of key32 are enough.
TEST_F(Crypto, KeysCarryTheirPropertiesAndRefuseWhatTheyWereNotMadeFor) {
  EXPECT_EQ(
      run_body(
          "hmacKey('SHA-256', ['sign']).then(function(k) {\n"
          "  out(k.type + ' ' + k.extractable + ' ' + k.usages.join() + ' ' +\n"
          "    JSON.stringify(k.algorithm) + ' ' + (k instanceof CryptoKey));\n"
          "  show(subtle.exportKey('raw', k));\n"
          "  show(subtle.verify('HMAC', k, new ArrayBuffer(32), new ArrayBuffer(1)));\n"
          "});\n"
          "show(subtle.importKey('raw', gcmKey, 'AES-GCM', false, ['encrypt'])\n"
          "  .then(function(k) { return subtle.exportKey('raw', k); }));\n"
          "show(subtle.importKey('jwk', key32, 'AES-GCM', true, []));\n"
          "show(subtle.importKey('raw', key32, 'HMAC', true, ['sign']));\n"
          "show(subtle.importKey('raw', key32, {name: 'HMAC', hash: 'SHA-256'}, true,\n"
          "  ['sign', 'fly']));\n"
          "show(subtle.importKey('raw', key32, 'RSA', true, []));\n"
          "show(subtle.importKey('raw', new ArrayBuffer(0), 'AES-GCM', true, []));\n"
          "show(subtle.importKey('raw', key32, 'AES-GCM', true, 'encrypt'));\n"
          "subtle.importKey('raw', new ArrayBuffer(16), {name: 'HMAC', hash: 'SHA-256'}, true,\n"
          "  ['sign']).then(function(k) { show(subtle.sign('HMAC', k, new ArrayBuffer(1))); });\n"
          "var blank = new CryptoKey();\n"
          "thrown(function() { return blank.type; });\n"
          "thrown(function() { return blank.usages; });"),
      (Lines{"TypeError: Invalid CryptoKey object", "TypeError: Invalid CryptoKey object",
             "secret true sign {\"name\":\"HMAC\",\"hash\":{\"name\":\"SHA-256\"}} true",
             "rejected TypeError: Argument at index 1 is invalid: Only 'raw' format supported",
             "rejected Error: Invalid HMAC algorithm object",
             "rejected Error: usage entry 1 is invalid", "rejected Error: Unrecognized algorithm",
             "rejected Error: Cannot create a key of length zero",
             "rejected TypeError: Argument is not a usages must be an array",
             "000102030405060708090a0b0c0d0e0f101112131415161718191a1b1c1d1e1f",
             "rejected TypeError: Invalid argument: Invalid crypto key usage",
             "rejected TypeError: Invalid argument: Invalid signing crypto key length",
             "rejected TypeError: Invalid argument: Crypto key is not extractable"}));
}

// typeof gives "undefined" for a global that does not exist, so CryptoKey can be asked for without
// a throw.
TEST_F(Crypto, OlderAppsSeeOnlyTheDigest) {
  restart_engine(ZvJsApiVersion{4, 2, 0, {}});
  EXPECT_EQ(run_body("out(typeof crypto.getRandomValues + ' ' + typeof subtle.digest + ' ' +\n"
                     "  typeof subtle.importKey + ' ' + typeof CryptoKey);"),
            Lines{"undefined function undefined undefined"});
  restart_engine(ZvJsApiVersion{2, 0, 0, {}});
  // This goes through run and not run_body: the prelude requires crypto on its first line and
  // would throw before the body is reached. That is also why the line keeps its position.
  EXPECT_EQ(run("try { require('crypto'); } catch (e) { console.log(e.message); }"),
            Lines{"app/index.js:1:1> Cannot find module 'crypto'"});
}

}  // namespace
}  // namespace zv::test
