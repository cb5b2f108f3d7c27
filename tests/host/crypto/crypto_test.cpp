// The legacy random-method hook is the one way to make the library's generator fail on
// purpose; it is deprecated, so this file alone asks for it.
#define OPENSSL_SUPPRESS_DEPRECATED
#include "host/crypto/crypto.h"

#include <gtest/gtest.h>
#include <openssl/rand.h>

#include <string>
#include <vector>

namespace {

// Takes two digits at a time, so "0b0c" gives the bytes 0x0b and 0x0c. An odd last digit is
// dropped without notice, and an empty text gives an empty vector. std::stoi throws if a pair does
// not start with a hex digit, which fails the test that passed it.
std::vector<uint8_t> hex(const std::string& text) {
  std::vector<uint8_t> bytes;
  for (size_t i = 0; i + 1 < text.size(); i += 2) {
    bytes.push_back(static_cast<uint8_t>(std::stoi(text.substr(i, 2), nullptr, 16)));
  }
  return bytes;
}

// Writes the high half of each byte first, so 0xba becomes "ba". The digits are lower case because
// the results are compared as text with the expected strings, which must be lower case too.
std::string to_hex(const uint8_t* data, size_t length) {
  static constexpr char digits[] = "0123456789abcdef";
  std::string text;
  for (size_t i = 0; i < length; ++i) {
    text += digits[data[i] >> 4];
    text += digits[data[i] & 15];
  }
  return text;
}

// Copies the characters without a terminator: "Jefe" becomes a four-byte key.
std::vector<uint8_t> bytes_of(const std::string& text) { return {text.begin(), text.end()}; }

// Runs each message through the one-shot call and through the streaming calls, and expects the
// same digest from both.
TEST(CryptoSha256, Fips180Vectors) {
  struct Case {
    std::string message;
    const char* digest;
  };
  // The first message fits one 64-byte block with its padding. The second is 56 bytes long, and
  // with the 0x80 byte and the 8-byte length it needs 65, so the padding spills into a second
  // block.
  const Case cases[] = {
      {"abc", "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad"},
      {"abcdbcdecdefdefgefghfghighijhijkijkljklmklmnlmnomnopnopq",
       "248d6a61d20638b8e5c026930c3e6039a33ce45964ff2167f6ecedd419db06c1"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.message);
    uint8_t digest[kzv_sha256_digest_size];
    ASSERT_EQ(Zvpub_Crypto_Hash_Sha256(c.message.data(), static_cast<uint32_t>(c.message.size()),
                                       digest),
              kzv_ok);
    EXPECT_EQ(to_hex(digest, sizeof digest), c.digest);

    // Streaming in uneven pieces, with a zero-length update among them.
    ZvCryptoSha256Context* context = nullptr;
    // Start hands the context back through the pointer; the updates and Finish below all work on
    // it, in that order.
    ASSERT_EQ(Zvpub_Crypto_Hash_Sha256_Start(&context), kzv_ok);
    ASSERT_EQ(Zvpub_Crypto_Hash_Sha256_Update(context, c.message.data(), 1), kzv_ok);
    // An update of no bytes must succeed and leave the running hash as it was, unlike the one-shot
    // call, which refuses a zero length.
    ASSERT_EQ(Zvpub_Crypto_Hash_Sha256_Update(context, c.message.data(), 0), kzv_ok);
    // The rest after the first byte: 2 bytes for "abc" and 55 for the longer message.
    ASSERT_EQ(Zvpub_Crypto_Hash_Sha256_Update(context, c.message.data() + 1,
                                              static_cast<uint32_t>(c.message.size() - 1)),
              kzv_ok);
    uint8_t streamed[kzv_sha256_digest_size];
    ASSERT_EQ(Zvpub_Crypto_Hash_Sha256_Finish(context, streamed), kzv_ok);
    EXPECT_EQ(to_hex(streamed, sizeof streamed), c.digest);
  }
}

// The two ways to hash differ on empty input: the one-shot call treats a zero length as a bad
// argument, while Start followed directly by Finish gives the SHA-256 digest of the empty message.
// Code that moves from one to the other has to mind this.
TEST(CryptoSha256, OneShotRefusesEmptyInputWhileStreamingHashesIt) {
  uint8_t digest[kzv_sha256_digest_size];
  EXPECT_EQ(Zvpub_Crypto_Hash_Sha256("", 0, digest), kzv_invalid_param);
  EXPECT_EQ(Zvpub_Crypto_Hash_Sha256(nullptr, 3, digest), kzv_invalid_param);
  EXPECT_EQ(Zvpub_Crypto_Hash_Sha256("abc", 3, nullptr), kzv_invalid_param);
  ZvCryptoSha256Context* context = nullptr;
  ASSERT_EQ(Zvpub_Crypto_Hash_Sha256_Start(&context), kzv_ok);
  ASSERT_EQ(Zvpub_Crypto_Hash_Sha256_Finish(context, digest), kzv_ok);
  EXPECT_EQ(to_hex(digest, sizeof digest),
            "e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855");
}

// The key lengths are the point of these cases. Keys of 20 and 4 bytes are shorter than the
// 64-byte block and are padded with zeros, while the 131-byte key is longer and has to be hashed
// before use.
TEST(CryptoHmac, Rfc4231Vectors) {
  struct Case {
    std::vector<uint8_t> key;
    std::string data;
    const char* mac;
  };
  const Case cases[] = {
      {std::vector<uint8_t>(20, 0x0b), "Hi There",
       "b0344c61d8db38535ca8afceaf0bf12b881dc200c9833da726e9376c2e32cff7"},
      {bytes_of("Jefe"), "what do ya want for nothing?",
       "5bdcc146bf60754e6a042426089575c75a003f089d2739839dec58b964ec3843"},
      {std::vector<uint8_t>(131, 0xaa), "Test Using Larger Than Block-Size Key - Hash Key First",
       "60e431591ee0b67f0d8a26aacbf5b77f8e0bc6213728c5140546040f0ee37f54"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.data);
    uint8_t mac[kzv_sha256_digest_size];
    // Data comes before the key in the argument list. Both are pointer and length pairs, so
    // swapping them would compile and give a wrong code.
    ASSERT_EQ(Zvpub_Crypto_Sign_HmacSha256(c.data.data(), static_cast<uint32_t>(c.data.size()),
                                           c.key.data(), static_cast<uint32_t>(c.key.size()), mac),
              kzv_ok);
    EXPECT_EQ(to_hex(mac, sizeof mac), c.mac);
  }
}

// The same scheme with SHA-1, whose block is also 64 bytes: the 80-byte key is the one that must
// be hashed first. The 0xdd case is binary data of 50 bytes, so the text type is used here as a
// plain byte container.
TEST(CryptoHmac, Rfc2202Sha1Vectors) {
  struct Case {
    std::vector<uint8_t> key;
    std::string data;
    const char* mac;
  };
  const Case cases[] = {
      {std::vector<uint8_t>(20, 0x0b), "Hi There", "b617318655057264e28bc0b6fb378c8ef146be00"},
      {bytes_of("Jefe"), "what do ya want for nothing?",
       "effcdf6ae5eb2fa2d27416d5f184df9c259a7c79"},
      {std::vector<uint8_t>(20, 0xaa), std::string(50, '\xdd'),
       "125d7342b9ac11cd91a39af48aa17b4f63f175d3"},
      {std::vector<uint8_t>(80, 0xaa), "Test Using Larger Than Block-Size Key - Hash Key First",
       "aa4ae5e15272d00e95705637ce8a3b55ed402112"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.data);
    uint8_t mac[kzv_sha1_digest_size];
    ASSERT_EQ(Zvpub_Crypto_Sign_HmacSha1(c.data.data(), static_cast<uint32_t>(c.data.size()),
                                         c.key.data(), static_cast<uint32_t>(c.key.size()), mac),
              kzv_ok);
    EXPECT_EQ(to_hex(mac, sizeof mac), c.mac);
  }
  uint8_t mac[kzv_sha1_digest_size];
  // A null data pointer with a length of one must be refused before anything is read through it.
  EXPECT_EQ(Zvpub_Crypto_Sign_HmacSha1(nullptr, 1, nullptr, 0, mac), kzv_invalid_param);
}

// One GCM case with its binary values as hex text, decoded by hex() when a test runs. The
// ciphertext has as many digits as the plaintext, since GCM adds no padding, and the tag is 32
// digits for 16 bytes. The key length selects the cipher: 32 digits for AES-128, 64 for AES-256.
struct GcmVector {
  const char* name;
  const char* key;
  const char* iv;
  const char* plaintext;
  const char* aad;
  const char* ciphertext;
  const char* tag;
};

// NIST GCM test cases 2, 3, 4 (AES-128) and 15, 16 (AES-256).
const GcmVector s_gcm_vectors[] = {
    {"case 2", "00000000000000000000000000000000", "000000000000000000000000",
     "00000000000000000000000000000000", "", "0388dace60b6a392f328c2b971b2fe78",
     "ab6e47d42cec13bdf53a67b21257bddf"},
    {"case 3", "feffe9928665731c6d6a8f9467308308", "cafebabefacedbaddecaf888",
     "d9313225f88406e5a55909c5aff5269a86a7a9531534f7da2e4c303d8a318a721c3c0c95956809532fcf0e2449a6b"
     "525b16aedf5aa0de657ba637b391aafd255",
     "",
     "42831ec2217774244b7221b784d0d49ce3aa212f2c02a4e035c17e2329aca12e21d514b25466931c7d8f6a5aac84a"
     "a051ba30b396a0aac973d58e091473f5985",
     "4d5c2af327cd64a62cf35abd2ba6fab4"},
    {"case 4", "feffe9928665731c6d6a8f9467308308", "cafebabefacedbaddecaf888",
     "d9313225f88406e5a55909c5aff5269a86a7a9531534f7da2e4c303d8a318a721c3c0c95956809532fcf0e2449a6b"
     "525b16aedf5aa0de657ba637b39",
     "feedfacedeadbeeffeedfacedeadbeefabaddad2",
     "42831ec2217774244b7221b784d0d49ce3aa212f2c02a4e035c17e2329aca12e21d514b25466931c7d8f6a5aac84a"
     "a051ba30b396a0aac973d58e091",
     "5bc94fbc3221a5db94fae95ae7121a47"},
    {"case 15", "feffe9928665731c6d6a8f9467308308feffe9928665731c6d6a8f9467308308",
     "cafebabefacedbaddecaf888",
     "d9313225f88406e5a55909c5aff5269a86a7a9531534f7da2e4c303d8a318a721c3c0c95956809532fcf0e2449a6b"
     "525b16aedf5aa0de657ba637b391aafd255",
     "",
     "522dc1f099567d07f47f37a32a84427d643a8cdcbfe5c0c97598a2bd2555d1aa8cb08e48590dbb3da7b08b1056828"
     "838c5f61e6393ba7a0abcc9f662898015ad",
     "b094dac5d93471bdec1a502270e3cc6c"},
    {"case 16", "feffe9928665731c6d6a8f9467308308feffe9928665731c6d6a8f9467308308",
     "cafebabefacedbaddecaf888",
     "d9313225f88406e5a55909c5aff5269a86a7a9531534f7da2e4c303d8a318a721c3c0c95956809532fcf0e2449a6b"
     "525b16aedf5aa0de657ba637b39",
     "feedfacedeadbeeffeedfacedeadbeefabaddad2",
     "522dc1f099567d07f47f37a32a84427d643a8cdcbfe5c0c97598a2bd2555d1aa8cb08e48590dbb3da7b08b1056828"
     "838c5f61e6393ba7a0abcc9f662",
     "76fc6ece0f4e1768cddf8853bb2d551b"},
};

// Encrypts each vector, compares ciphertext and tag with the expected text, then feeds the results
// back into decryption. The last step repeats the decryption with a damaged tag and expects it to
// fail.
TEST(CryptoAesGcm, NistVectorsEncryptAndDecrypt) {
  for (const GcmVector& v : s_gcm_vectors) {
    SCOPED_TRACE(v.name);
    const auto key = hex(v.key);
    const auto iv = hex(v.iv);
    const auto plaintext = hex(v.plaintext);
    const auto aad = hex(v.aad);
    // The call refuses a non-null pointer with a length of zero, and data() of an empty vector may
    // be non-null, so absent additional data is passed as an explicit null.
    const uint8_t* aad_pointer = aad.empty() ? nullptr : aad.data();
    const auto length = static_cast<uint32_t>(plaintext.size());
    std::vector<uint8_t> ciphertext(plaintext.size());
    uint8_t tag[16];
    ASSERT_EQ(Zvpub_Crypto_Encrypt_AesGcm(plaintext.data(), ciphertext.data(), length, key.data(),
                                          static_cast<uint32_t>(key.size()), iv.data(), 12,
                                          aad_pointer, static_cast<uint32_t>(aad.size()), tag, 16),
              kzv_ok);
    EXPECT_EQ(to_hex(ciphertext.data(), ciphertext.size()), v.ciphertext);
    EXPECT_EQ(to_hex(tag, 16), v.tag);

    std::vector<uint8_t> decrypted(plaintext.size());
    // Uses the ciphertext and tag produced above, so this is a round trip as well as a check
    // against the vector.
    ASSERT_EQ(Zvpub_Crypto_Decrypt_AesGcm(ciphertext.data(), decrypted.data(), length, key.data(),
                                          static_cast<uint32_t>(key.size()), iv.data(), 12,
                                          aad_pointer, static_cast<uint32_t>(aad.size()), tag, 16),
              kzv_ok);
    EXPECT_EQ(decrypted, plaintext);

    // The smallest possible damage, in the last byte, so a comparison that stops short of all 16
    // bytes would be noticed.
    tag[15] ^= 0x01;  // one bit of the tag
    EXPECT_EQ(Zvpub_Crypto_Decrypt_AesGcm(ciphertext.data(), decrypted.data(), length, key.data(),
                                          static_cast<uint32_t>(key.size()), iv.data(), 12,
                                          aad_pointer, static_cast<uint32_t>(aad.size()), tag, 16),
              kzv_error);
  }
}

// Each call has one thing wrong with it and is otherwise well formed, so the refusal can be traced
// to that argument.
TEST(CryptoAesGcm, BadArgumentsAreRefusedBeforeTheLibrary) {
  uint8_t key[32] = {};
  uint8_t iv[12] = {};
  uint8_t data[16] = {};
  uint8_t out[16];
  uint8_t tag[16];
  // 24 bytes is a valid AES-192 key, but this interface takes 16 or 32.
  EXPECT_EQ(Zvpub_Crypto_Encrypt_AesGcm(data, out, 16, key, 24, iv, 12, nullptr, 0, tag, 16),
            kzv_invalid_param);
  // Pointer and length of the additional data must agree: a pointer with length zero is refused
  // here, and a null pointer with length 4 just below.
  EXPECT_EQ(Zvpub_Crypto_Encrypt_AesGcm(data, out, 16, key, 16, iv, 12, data, 0, tag, 16),
            kzv_invalid_param);
  EXPECT_EQ(Zvpub_Crypto_Encrypt_AesGcm(data, out, 16, key, 16, iv, 12, nullptr, 4, tag, 16),
            kzv_invalid_param);
  EXPECT_EQ(Zvpub_Crypto_Decrypt_AesGcm(data, out, 16, key, 32, iv, 12, nullptr, 0, nullptr, 16),
            kzv_invalid_param);
}

// GCM can produce plaintext before the tag has been checked, so a failed decryption must also
// clear what it has already written to the caller's buffer.
TEST(CryptoAesGcm, ADecryptionThatFailsToVerifyHandsBackNoPlaintext) {
  const GcmVector& v = s_gcm_vectors[1];
  const auto key = hex(v.key);
  const auto iv = hex(v.iv);
  const auto ciphertext = hex(v.ciphertext);
  auto tag = hex(v.tag);
  tag[0] ^= 0x80;
  // The filler tells the outcomes apart: 0xA5 left over means the buffer was not touched, other
  // bytes mean that plaintext got out, and zeros mean it was wiped.
  std::vector<uint8_t> plaintext(ciphertext.size(), 0xA5);
  ASSERT_EQ(Zvpub_Crypto_Decrypt_AesGcm(ciphertext.data(), plaintext.data(),
                                        static_cast<uint32_t>(ciphertext.size()), key.data(),
                                        static_cast<uint32_t>(key.size()), iv.data(),
                                        static_cast<uint32_t>(iv.size()), nullptr, 0, tag.data(),
                                        static_cast<uint32_t>(tag.size())),
            kzv_error);
  EXPECT_EQ(plaintext, std::vector<uint8_t>(ciphertext.size(), 0));
}

// The lengths are unsigned 32-bit values here, while OpenSSL's cipher calls take an int.
// 0x80000000 is one more than the largest int and would turn negative in the conversion. The
// buffers hold just 16 bytes, so the refusal has to come before any data is read.
TEST(CryptoAesGcm, LengthsBeyondWhatTheLibraryTakesAreBadArguments) {
  uint8_t key[16] = {};
  uint8_t iv[12] = {};
  uint8_t data[16] = {};
  uint8_t out[16];
  uint8_t tag[16] = {};
  struct Case {
    const char* name;
    uint32_t length;
    uint32_t aad_length;
    uint32_t iv_length;
  };
  // One length is too large in each case while the other two stay valid, so every check is reached
  // by itself. 0xFFFFFFFF would become -1 as an int.
  const Case cases[] = {
      {"data", 0x80000000u, 16, 12},
      {"aad", 16, 0x80000000u, 12},
      {"iv", 16, 16, 0xFFFFFFFFu},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // The data buffer doubles as additional data, which keeps that pointer non-null and leaves the
    // length as the sole reason to refuse.
    EXPECT_EQ(Zvpub_Crypto_Encrypt_AesGcm(data, out, c.length, key, 16, iv, c.iv_length, data,
                                          c.aad_length, tag, 16),
              kzv_invalid_param);
    EXPECT_EQ(Zvpub_Crypto_Decrypt_AesGcm(data, out, c.length, key, 16, iv, c.iv_length, data,
                                          c.aad_length, tag, 16),
              kzv_invalid_param);
  }
}

TEST(CryptoRandom, FillsTheBuffer) {
  std::vector<uint8_t> first(64, 0);
  std::vector<uint8_t> second(64, 0);
  ASSERT_EQ(Zvpub_Crypto_GetRandom(first.data(), 64), kzv_ok);
  ASSERT_EQ(Zvpub_Crypto_GetRandom(second.data(), 64), kzv_ok);
  // Two honest fills of 64 bytes agree with a chance of 1 in 2^512, so this does not fail by bad
  // luck.
  EXPECT_NE(first, second);
  // Catches a first call that reports success without writing, which the comparison above would
  // miss if the second call did write.
  EXPECT_NE(first, std::vector<uint8_t>(64, 0));
  EXPECT_EQ(Zvpub_Crypto_GetRandom(nullptr, 4), kzv_invalid_param);
}

// Serves as both byte callbacks of the method table; in OpenSSL a return of 0 means that no random
// bytes were produced.
int failing_bytes(unsigned char*, int) { return 0; }
// A status of 0 tells OpenSSL that the generator is not seeded.
int failing_status() { return 0; }

TEST(CryptoRandom, AFailingGeneratorIsReportedAsAnError) {
  // The remaining callbacks stay null. The table lives on this stack frame and OpenSSL keeps the
  // pointer, so it must be taken out again before the test returns.
  RAND_METHOD failing{};
  failing.bytes = failing_bytes;
  failing.pseudorand = failing_bytes;
  failing.status = failing_status;
  ASSERT_EQ(RAND_set_rand_method(&failing), 1);
  uint8_t buffer[16];
  // The status is kept and checked after the generator is restored. An assertion that returned
  // early at this point would leave the whole process with a dangling method table.
  const ZvStatus status = Zvpub_Crypto_GetRandom(buffer, sizeof buffer);
  // Null drops the replacement, so later users in this process get the default generator again.
  RAND_set_rand_method(nullptr);
  EXPECT_EQ(status, kzv_error);
}

}  // namespace
