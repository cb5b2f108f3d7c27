#pragma once
// The simulated wallet: up to 10 sample cards in memory (payment and transit), a wallet PIN
// lock with a retry counter, the selected card and the one listener queue that receives the
// wallet's events (type 47). The test console builds the card list and plays the reader.
// The PIN comes from the simulator settings (ZV_SIM_WALLET_PIN, a test value).
//
// Locking: all state is guarded by m_lock; messages and console lines go out after it is
// released.

#include <cstddef>
#include <cstdint>

#include "base/status.h"
#include "base/vos/lock.h"

inline constexpr uint32_t kzv_pay_max_cards = 10;

// Request codes of Zv_Pay_Request.
inline constexpr uint16_t kzv_pay_request_verify_pin = 16;
inline constexpr uint16_t kzv_pay_request_lock = 17;
inline constexpr uint16_t kzv_pay_request_select_card = 32;
inline constexpr uint16_t kzv_pay_request_deselect = 33;

// Event subtypes.
inline constexpr uint16_t kzv_pay_event_field_detected = 1;
inline constexpr uint16_t kzv_pay_event_payment_complete = 3;
inline constexpr uint16_t kzv_pay_event_locked = 7;
inline constexpr uint16_t kzv_pay_event_unlocked = 8;
inline constexpr uint16_t kzv_pay_event_request_result = 12;
inline constexpr uint16_t kzv_pay_event_transit_charge = 13;

// Lock states.
inline constexpr uint32_t kzv_pay_lock_not_set_up = 2;
inline constexpr uint32_t kzv_pay_lock_locked = 3;
inline constexpr uint32_t kzv_pay_lock_locked_out = 5;
inline constexpr uint32_t kzv_pay_lock_locked_out2 = 6;
inline constexpr uint32_t kzv_pay_lock_unlocked = 7;

// Payment states.
// Card kinds (3 is taken as 2).
inline constexpr uint32_t kzv_pay_card_payment = 1;
inline constexpr uint32_t kzv_pay_card_transit = 2;
inline constexpr uint32_t kzv_pay_card_transit_too = 3;

// Results of a PIN check.
inline constexpr int32_t kzv_pay_pin_right = 0;
inline constexpr int32_t kzv_pay_pin_wrong = 4;
inline constexpr int32_t kzv_pay_pin_locked_out = 6;

inline constexpr uint32_t kzv_pay_state_no_cards = 0;
inline constexpr uint32_t kzv_pay_state_cleared = 1;
inline constexpr uint32_t kzv_pay_state_cards = 2;
inline constexpr uint32_t kzv_pay_state_selected = 4;

// Payload of the request-result event.
struct ZvPayRequestResult {
  uint16_t code;
  uint16_t reserved;
  int32_t result;
};
static_assert(sizeof(ZvPayRequestResult) == 8);

// Runs a request: prints "Send Result: %d, %d" and sends the request-result event. Returns
// the result (verify PIN: 0 right, 4 wrong, 6 locked out); other codes return 0 silently.
int32_t Zv_Pay_Request(uint16_t code, const void* data);

// Statuses: 0; 3 when a listener is registered.
ZvStatus Zv_Pay_Register_Listener(int32_t queue);
ZvStatus Zv_Pay_Unregister_Listener();
// Digits are 0..9 (or their characters). 1 for a null pointer or a count above 4; otherwise
// the verify request's result.
int32_t Zv_Pay_Verify_Pin(const uint8_t* digits, uint8_t count);
int32_t Zv_Pay_Lock();
int32_t Zv_Pay_Deselect_Card();
ZvStatus Zv_Pay_Activate_Card(uint32_t slot);
ZvStatus Zv_Pay_Stop_Transaction();
bool Zv_Pay_Is_Supported();
// Write the state; 17 while busy, 1 for a null out, else 0.
ZvStatus Zv_Pay_Get_Wallet_State(uint32_t* out);
ZvStatus Zv_Pay_Get_Payment_State(uint32_t* out);
bool Zv_Pay_Is_Unlocked();
bool Zv_Pay_Is_Wallet_Active();
bool Zv_Pay_Is_Locked();
ZvStatus Zv_Pay_Get_Tries_Left(uint8_t* out);
bool Zv_Pay_Is_Card_Selected();
uint32_t Zv_Pay_Get_Selected_Card();
bool Zv_Pay_Selected_Card_Not_Ready();
uint32_t Zv_Pay_Get_Card_Count();
ZvStatus Zv_Pay_Get_Usable_Card_Count(uint8_t* out);
uint32_t Zv_Pay_Get_Card_Type(uint32_t slot);
ZvStatus Zv_Pay_Get_Card_Status(uint32_t slot);
ZvStatus Zv_Pay_Get_Card_Number_Text(uint32_t slot, char* buffer, size_t size);
ZvStatus Zv_Pay_Get_Card_Color(uint32_t slot, uint32_t* out);
ZvStatus Zv_Pay_Get_Card_Balance_Text(uint32_t slot, char* buffer, size_t size);
ZvStatus Zv_Pay_Get_Card_Issuer_Text(uint32_t slot, char* buffer, size_t size);
ZvStatus Zv_Pay_Is_Card_Balance_Low(uint32_t slot, bool* out);
// Statuses: 0; 1 for a null buffer or a slot above 9; 14 when the card has no art (logged).
ZvStatus Zv_Pay_Get_Card_Art(uint32_t slot, char* buffer, size_t size);

// Console controls. Add: a transit card when a balance text is given, else a payment card;
// 2 when 10 cards exist.
ZvStatus Zv_Pay_Sim_Add_Card(const char* transit_balance);
ZvStatus Zv_Pay_Sim_Clear_Cards();
// The event send's status; 3 unless cards are present (field detect) or one is selected.
ZvStatus Zv_Pay_Sim_Nfc_Dip();
// The event send's status; 3 for an amount below 1 or when no transit card covers it.
ZvStatus Zv_Pay_Sim_Transit_Charge(const char* amount);
void Zv_Pay_Sim_Set_Busy(uint8_t busy);
// A count above 0 also lifts a lock-out (the wallet is then locked, waiting for the PIN).
void Zv_Pay_Sim_Set_Tries_Left(uint8_t count);

namespace zv::host {

// One card, in the secure element's 164-byte layout.
struct WalletCard {
  uint32_t kind;  // 1 payment, 2 transit (3 is taken as 2)
  uint8_t aid_length;
  uint8_t aid[7];
  uint8_t reserved0[8];
  uint8_t slot;
  uint8_t payment_data_length;
  uint8_t data_byte;  // transit data, or the first payment data byte
  uint8_t transit_blocked;
  uint32_t transit_colour;
  int32_t transit_balance;
  union {
    char transit_number[12];
    struct {
      uint8_t reserved[6];
      char last_digits[4];
      uint8_t reserved2[2];
    } payment;
  };
  uint32_t payment_colour;
  uint8_t payment_suspended;
  uint8_t payment_data_byte;
  uint8_t payment_ready;
  uint8_t payment_blocked;
  uint8_t reserved1[12];
  char art[64];
  uint8_t reserved2[36];
};
static_assert(sizeof(WalletCard) == 164);

class Wallet {
 public:
  static Wallet& the();
  explicit Wallet(const uint8_t (&pin)[4]);

  int32_t request(uint16_t code, const uint8_t* data, uint8_t pin_count);
  ZvStatus register_listener(int32_t queue);
  void unregister_listener();
  void activate_card(uint32_t slot);

  struct Snapshot {
    uint32_t card_count;
    uint32_t selected;
    uint32_t payment_state;
    uint32_t lock_state;
    uint8_t tries_left;
    uint32_t card_to_activate;
    uint8_t busy;
    uint8_t device_lock;
  };
  Snapshot snapshot();
  // A copy of the slot (all zero for an empty or unknown slot).
  WalletCard card(uint32_t slot);
  uint32_t card_count();
  bool is_locked();
  bool selected_card_not_ready();
  uint8_t usable_card_count();
  uint32_t card_type(uint32_t slot);
  ZvStatus card_status(uint32_t slot);
  ZvStatus card_number_text(uint32_t slot, char* buffer, size_t size);
  ZvStatus card_colour(uint32_t slot, uint32_t& out);
  ZvStatus balance_text(uint32_t slot, char* buffer, size_t size);
  ZvStatus issuer_text(uint32_t slot, char* buffer, size_t size);
  ZvStatus balance_low(uint32_t slot, bool& out);
  ZvStatus card_art(uint32_t slot, char* buffer, size_t size);

  ZvStatus add_card(const char* transit_balance);
  void clear_cards();
  ZvStatus nfc_dip();
  ZvStatus transit_charge(const char* amount);
  void set_busy(uint8_t busy);
  void set_tries_left(uint8_t count);
  void set_device_lock(uint8_t lock);

 private:
  int32_t verify_pin(const uint8_t* digits, uint8_t count, int32_t& event) REQUIRES(m_lock);

  uint8_t m_pin[4];
  zv::vos::Lock m_lock;
  WalletCard m_cards[kzv_pay_max_cards] GUARDED_BY(m_lock){};
  uint32_t m_card_count GUARDED_BY(m_lock) = 0;
  uint32_t m_selected GUARDED_BY(m_lock) = 0;
  uint32_t m_payment_state GUARDED_BY(m_lock) = kzv_pay_state_no_cards;
  uint32_t m_lock_state GUARDED_BY(m_lock) = kzv_pay_lock_locked;
  uint8_t m_tries_left GUARDED_BY(m_lock) = 10;
  uint32_t m_card_to_activate GUARDED_BY(m_lock) = 255;
  uint8_t m_busy GUARDED_BY(m_lock) = 0;
  uint8_t m_device_lock GUARDED_BY(m_lock) = 0;
  int32_t m_listener GUARDED_BY(m_lock) = 0;
};

bool wallet_card_usable(const WalletCard& card);

}  // namespace zv::host
