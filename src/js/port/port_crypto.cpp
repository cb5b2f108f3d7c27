#include "js/port/bramoport_crypto.h"

#include "base/sys/debug_log.h"
#include "host/crypto/crypto.h"

namespace {

bool checked(ZvStatus status, const char* format) {
  if (status == kzv_ok) return true;
  Zv_DebugLog_Print(kzv_log_error, format, status);
  return false;
}

}  // namespace

bool Zv_Bramoport_Crypto_Sha256(const void* data, uint32_t length, uint8_t* digest) {
  // The one-shot call refuses length 0; the streaming calls hash nothing as well.
  ZvCryptoSha256Context* context = nullptr;
  ZvStatus status = Zvpub_Crypto_Hash_Sha256_Start(&context);
  if (status == kzv_ok && length > 0) status = Zvpub_Crypto_Hash_Sha256_Update(context, data, length);
  if (context != nullptr) {
    const ZvStatus finished = Zvpub_Crypto_Hash_Sha256_Finish(context, digest);
    if (status == kzv_ok) status = finished;
  }
  return checked(status, "Zv_Bramoport_Crypto_Sha256 failed to hash buffer: status=%d");
}

bool Zv_Bramoport_Crypto_GetRandom(uint8_t* buffer, uint32_t length) {
  return checked(Zvpub_Crypto_GetRandom(buffer, length), "Zvpub_Crypto_GetRandom failed: status=%d");
}

bool Zv_Bramoport_Crypto_EncryptAesGcm(const uint8_t* input, uint8_t* output, uint32_t length,
                                       const uint8_t* key, uint32_t key_length, const uint8_t* iv,
                                       uint32_t iv_length, const uint8_t* aad, uint32_t aad_length,
                                       uint8_t* tag, uint32_t tag_length) {
  return checked(Zvpub_Crypto_Encrypt_AesGcm(input, output, length, key, key_length, iv, iv_length,
                                             aad, aad_length, tag, tag_length),
                 "Zvpub_Crypto_Encrypt_AesGcm failed: status=%d");
}

bool Zv_Bramoport_Crypto_DecryptAesGcm(const uint8_t* input, uint8_t* output, uint32_t length,
                                       const uint8_t* key, uint32_t key_length, const uint8_t* iv,
                                       uint32_t iv_length, const uint8_t* aad, uint32_t aad_length,
                                       const uint8_t* tag, uint32_t tag_length) {
  return checked(Zvpub_Crypto_Decrypt_AesGcm(input, output, length, key, key_length, iv, iv_length,
                                             aad, aad_length, tag, tag_length),
                 "Zvpub_Crypto_Decrypt_AesGcm failed: status=%d");
}

bool Zv_Bramoport_Crypto_SignHmacSha256(const void* data, uint32_t length, const uint8_t* key,
                                        uint32_t key_length, uint8_t* mac) {
  return checked(Zvpub_Crypto_Sign_HmacSha256(data, length, key, key_length, mac),
                 "Zvpub_Crypto_Sign_HmacSha256 failed: status=%d");
}

bool Zv_Bramoport_Crypto_SignHmacSha1(const void* data, uint32_t length, const uint8_t* key,
                                      uint32_t key_length, uint8_t* mac) {
  return checked(Zvpub_Crypto_Sign_HmacSha1(data, length, key, key_length, mac),
                 "Zvpub_Crypto_Sign_HmacSha1 failed: status=%d");
}
