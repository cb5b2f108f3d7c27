#pragma once
// The crypto service for the crypto module: each wrapper returns true on success and logs the
// service's status otherwise. App thread only.

#include <cstdint>

// SHA-256 through the streaming calls, so that empty data has its digest too.
bool Zv_Bramoport_Crypto_Sha256(const void* data, uint32_t length, uint8_t* digest);
bool Zv_Bramoport_Crypto_GetRandom(uint8_t* buffer, uint32_t length);
bool Zv_Bramoport_Crypto_EncryptAesGcm(const uint8_t* input, uint8_t* output, uint32_t length,
                                       const uint8_t* key, uint32_t key_length, const uint8_t* iv,
                                       uint32_t iv_length, const uint8_t* aad, uint32_t aad_length,
                                       uint8_t* tag, uint32_t tag_length);
bool Zv_Bramoport_Crypto_DecryptAesGcm(const uint8_t* input, uint8_t* output, uint32_t length,
                                       const uint8_t* key, uint32_t key_length, const uint8_t* iv,
                                       uint32_t iv_length, const uint8_t* aad, uint32_t aad_length,
                                       const uint8_t* tag, uint32_t tag_length);
bool Zv_Bramoport_Crypto_SignHmacSha256(const void* data, uint32_t length, const uint8_t* key,
                                        uint32_t key_length, uint8_t* mac);
bool Zv_Bramoport_Crypto_SignHmacSha1(const void* data, uint32_t length, const uint8_t* key,
                                      uint32_t key_length, uint8_t* mac);
