/*
 * Keeps a small card wallet in memory and serves the Zv_Pay_ functions from one Wallet object,
 * apart from two calls with fixed answers. Requests go through Wallet::request, which changes the
 * state under the lock and then posts events to the listener queue. Console controls add and clear
 * cards, present the wallet to a reader and charge transit cards. Cards fill the slots from 0
 * without gaps, so m_card_count is both the number of cards and the next free slot. The payment
 * state decides what a reader does, while the lock state follows the PIN checks separately.
 */
#include "host/devices/wallet.h"

#include <algorithm>
#include <cstdio>
#include <cstring>

#include "base/msg_types.h"
#include "base/sys/assert.h"
#include "base/sys/debug_log.h"
#include "base/util/text_util.h"
#include "host/support/device_support.h"

namespace zv::host {

namespace {

constexpr uint8_t s_aid[7] = {0xA0, 0x00, 0x00, 0x00, 0x98, 0x08, 0x40};
constexpr char payment_art[] = "./Resources/popups/payments/sample_card.png";
constexpr char transit_art[] = "./Resources/popups/payments/sample_transit_card.png";
constexpr char payment_digits[] = "4321";
// With its terminator this is 12 bytes, which fills WalletCard::transit_number exactly; a longer
// text would not fit the copy in transit_template.
constexpr char transit_number[] = "10203040500";  // 11 digits
constexpr uint8_t full_tries = 10;
// The bound is exclusive: a balance of 299 counts as low, 300 does not.
constexpr int32_t low_balance = 300;
// Lies outside the valid slots 0..9, so it can't be mistaken for a card waiting to be activated.
constexpr uint32_t no_card = 255;
constexpr uint32_t art_module = 63;

bool is_transit(const WalletCard& card) {
  return card.kind == kzv_pay_card_transit || card.kind == kzv_pay_card_transit_too;
}

bool is_locked_out(uint32_t lock_state) {
  return lock_state == kzv_pay_lock_locked_out || lock_state == kzv_pay_lock_locked_out2;
}

// Raises a digit character by the slot number, staying a digit.
char raise_digit(char digit, uint8_t slot) {
  // The remainder wraps within one digit and carries nothing to its neighbour: '1' in slot 3 gives
  // '4', and '1' in slot 9 gives (1 + 9) % 10, so '0'.
  return static_cast<char>('0' + (digit - '0' + slot) % 10);
}

// Builds the sample payment card. Only the last digit depends on the slot, so the ten slots show
// different numbers: slot 0 gives 4321, slot 3 gives 4324.
WalletCard payment_template(uint8_t slot) {
  WalletCard card{};
  card.kind = kzv_pay_card_payment;
  card.aid_length = sizeof s_aid;
  std::memcpy(card.aid, s_aid, sizeof s_aid);
  card.slot = slot;
  // Copies the four digits without a terminator, since the field has no room for one; readers must
  // go by the field's size.
  std::memcpy(card.payment.last_digits, payment_digits, 4);
  card.payment.last_digits[3] = raise_digit(card.payment.last_digits[3], slot);
  card.payment_colour = 0xFFFFFFFFu;
  card.payment_ready = 1;
  std::snprintf(card.art, sizeof card.art, "%s", payment_art);
  return card;
}

// Builds the sample transit card with the caller's balance. As with payment cards the slot is
// added to the final digit, so slot 4 ends in 504 instead of 500.
WalletCard transit_template(uint8_t slot, int32_t balance) {
  WalletCard card{};
  card.kind = kzv_pay_card_transit;
  card.aid_length = sizeof s_aid;
  std::memcpy(card.aid, s_aid, sizeof s_aid);
  card.slot = slot;
  card.data_byte = 1;
  card.transit_colour = 0xFF000000u;
  card.transit_balance = balance;
  std::memcpy(card.transit_number, transit_number, sizeof transit_number);
  // Index 10 is the eleventh and last digit; index 11 holds the terminator and must stay zero.
  card.transit_number[10] = raise_digit(card.transit_number[10], slot);
  std::snprintf(card.art, sizeof card.art, "%s", transit_art);
  return card;
}

// The last `size` bytes of a longer text (no terminator); a shorter one is copied and the
// rest of the buffer cleared.
void copy_tail(const char* text, size_t length, char* buffer, size_t size) {
  // A number of 11 digits in a 4-byte buffer leaves its last four, "0500" for slot 0. In a 16-byte
  // buffer it is copied whole and followed by 5 zero bytes. With length equal to size the other
  // branch copies everything and clears nothing, so the result has no terminator there either.
  if (length > size) {
    std::memcpy(buffer, text + (length - size), size);
  } else {
    std::memcpy(buffer, text, length);
    std::memset(buffer + length, 0, size - length);
  }
}

// A digit byte as its value: 0..9 or '0'..'9'; anything else never matches.
int digit_value(uint8_t byte) {
  if (byte <= 9) return byte;
  if (byte >= '0' && byte <= '9') return byte - '0';
  // A PIN byte is unsigned and so can't equal -1 after promotion to int, which makes the
  // comparison in verify_pin fail.
  return -1;
}

}  // namespace

// A transit card depends on its own blocked flag alone; any other kind must be neither blocked nor
// suspended. The caller has to check that the slot is filled, because an all-zero card passes as
// usable.
bool wallet_card_usable(const WalletCard& card) {
  if (is_transit(card)) return card.transit_blocked == 0;
  return card.payment_blocked == 0 && card.payment_suspended == 0;
}

// The array reference makes the compiler insist on exactly four bytes. They must hold the values
// 0..9 and not characters, because verify_pin compares them with digits already converted to
// values.
Wallet::Wallet(const uint8_t (&pin)[4]) { std::memcpy(m_pin, pin, sizeof m_pin); }

// Checks the PIN and moves the lock state. The event is written only when the wallet changes
// between unlocked and another state, so the caller presets it to a value meaning none. From 10
// tries, nine wrong PINs leave 1 try and the locked state; the tenth leaves 0 and locks the wallet
// out.
int32_t Wallet::verify_pin(const uint8_t* digits, uint8_t count, int32_t& event) {
  // Comes before the comparison, so during a lock-out even the right PIN is refused and the
  // counter stays as it is.
  if (is_locked_out(m_lock_state)) return kzv_pay_pin_locked_out;
  // A count other than 4 stops the loop before it reads a digit, and is then treated as a wrong
  // PIN that costs a try.
  bool right = count == 4;
  for (uint8_t i = 0; right && i < 4; ++i) right = digit_value(digits[i]) == m_pin[i];
  if (right) {
    if (m_lock_state != kzv_pay_lock_unlocked) event = kzv_pay_event_unlocked;
    m_lock_state = kzv_pay_lock_unlocked;
    m_tries_left = full_tries;
    return kzv_pay_pin_right;
  }
  // Must read the old state before it is overwritten below. A wrong PIN on a wallet that is
  // already locked therefore produces no second locked event.
  if (m_lock_state == kzv_pay_lock_unlocked) event = kzv_pay_event_locked;
  // The check keeps a counter that is already 0 from wrapping to 255.
  if (m_tries_left > 0) --m_tries_left;
  m_lock_state = m_tries_left == 0 ? kzv_pay_lock_locked_out : kzv_pay_lock_locked;
  return kzv_pay_pin_wrong;
}

// Runs one request in two stages: the state change under the lock, then the console line and
// messages without it. Bad parameters and unknown codes return from inside the first stage, so
// they print nothing and post nothing.
int32_t Wallet::request(uint16_t code, const uint8_t* data, uint8_t pin_count) {
  int32_t result = 0;
  // Event subtypes are not negative, so -1 stands for no lock change to report.
  int32_t event = -1;
  int32_t listener = 0;
  {
    zv::vos::LockGuard guard(m_lock);
    switch (code) {
      case kzv_pay_request_verify_pin:
        if (data == nullptr) return kzv_invalid_param;
        result = verify_pin(data, pin_count, event);
        break;
      case kzv_pay_request_lock:
        // A lock-out outlasts a lock request; only the console lifts it.
        if (!is_locked_out(m_lock_state)) m_lock_state = kzv_pay_lock_locked;
        break;
      case kzv_pay_request_select_card:
        // The index must name a filled slot: with 2 cards, 0 and 1 are accepted and 2 is refused,
        // leaving the earlier selection in place.
        if (data == nullptr || data[0] >= m_card_count) return kzv_invalid_param;
        m_selected = data[0];
        m_payment_state = kzv_pay_state_selected;
        break;
      case kzv_pay_request_deselect:
        // Drops a pending activation and leaves the selected state. m_selected keeps its old
        // index, so the payment state must be consulted to know whether a card is selected.
        m_card_to_activate = no_card;
        m_payment_state = kzv_pay_state_cards;
        break;
      default:
        return 0;
    }
    // Copied while the lock is held, because m_listener may not be read after the block ends.
    listener = m_listener;
  }
  // The lock change is posted before the request result. A lock request never gets here with an
  // event, since only verify_pin sets one.
  if (event >= 0) static_cast<void>(post(listener, kzv_msg_payment, static_cast<uint16_t>(event), 0));
  sys::raw_print("Send Result: %d, %d\n", code, result);
  const ZvPayRequestResult payload{code, 0, result};
  static_cast<void>(
      post(listener, kzv_msg_payment, kzv_pay_event_request_result, 0, &payload, sizeof payload));
  return result;
}

// Zero means no listener. A second registration is refused, even for the same queue, until the
// first is removed.
ZvStatus Wallet::register_listener(int32_t queue) {
  zv::vos::LockGuard guard(m_lock);
  if (m_listener != 0) return kzv_error;
  m_listener = queue;
  return kzv_ok;
}

void Wallet::unregister_listener() {
  zv::vos::LockGuard guard(m_lock);
  m_listener = 0;
}

// Records the wanted slot and prints a prompt; neither the selection nor the payment state
// changes. The slot is stored without a range check.
void Wallet::activate_card(uint32_t slot) {
  {
    zv::vos::LockGuard guard(m_lock);
    m_card_to_activate = slot;
  }
  sys::raw_print("Zv_Pay_Activate_Card(%u) called. Manually activate card.\n", slot);
}

// Copies the fields under one lock, so values read from the same snapshot belong together. The
// initialisers must follow the order of the fields in Snapshot.
Wallet::Snapshot Wallet::snapshot() {
  zv::vos::LockGuard guard(m_lock);
  return Snapshot{m_card_count,   m_selected,         m_payment_state, m_lock_state,
                  m_tries_left,   m_card_to_activate, m_busy,          m_device_lock};
}

WalletCard Wallet::card(uint32_t slot) {
  zv::vos::LockGuard guard(m_lock);
  return slot < kzv_pay_max_cards ? m_cards[slot] : WalletCard{};
}

ZvStatus Wallet::add_card(const char* transit_balance) {
  zv::vos::LockGuard guard(m_lock);
  if (m_card_count >= kzv_pay_max_cards) return kzv_no_mem;
  const auto slot = static_cast<uint8_t>(m_card_count);
  // A balance beyond 32 bits saturates rather than wrapping to some other value.
  m_cards[slot] = transit_balance != nullptr
                      ? transit_template(slot, zv::util::parse_int_prefix(transit_balance))
                      : payment_template(slot);
  // Lifts the empty and cleared states (0 and 1) to "cards present", but leaves a selected state
  // (4) alone, so adding a card doesn't end a selection.
  if (m_payment_state < kzv_pay_state_cards) m_payment_state = kzv_pay_state_cards;
  ++m_card_count;
  return kzv_ok;
}

void Wallet::clear_cards() {
  zv::vos::LockGuard guard(m_lock);
  m_payment_state = kzv_pay_state_cleared;
  // Zeroing the slots also empties their art paths, which is how card_art recognises a slot
  // without a card.
  std::memset(m_cards, 0, sizeof m_cards);
  m_card_count = 0;
}

// Plays the wallet being held to a reader. The state and the queue are read together under the
// lock, and the message is posted after it is released. No balance or card changes here.
ZvStatus Wallet::nfc_dip() {
  uint32_t state = 0;
  int32_t listener = 0;
  {
    zv::vos::LockGuard guard(m_lock);
    state = m_payment_state;
    listener = m_listener;
  }
  if (state == kzv_pay_state_cards) {
    Zv_DebugLog_RawPrint("Wallet not active, field detect only\n");
    return post(listener, kzv_msg_payment, kzv_pay_event_field_detected, 0);
  }
  if (state == kzv_pay_state_selected) {
    Zv_DebugLog_RawPrint("Wallet is active, payment complete\n");
    return post(listener, kzv_msg_payment, kzv_pay_event_payment_complete, 0);
  }
  return kzv_error;
}

// Takes the amount from one transit card. A selected transit card is the only candidate; otherwise
// the first card in slot order that covers the amount pays. With balances 100 and 500 and nothing
// selected, a charge of 200 skips slot 0 and leaves 300 in slot 1.
ZvStatus Wallet::transit_charge(const char* amount_text) {
  // A missing text counts as 0 and is refused below. Refusing negative amounts matters, because
  // subtracting one would raise the balance.
  const int32_t amount = amount_text != nullptr ? zv::util::parse_int_prefix(amount_text) : 0;
  if (amount < 1) return kzv_error;
  int32_t listener = 0;
  int32_t charged_slot = -1;
  {
    zv::vos::LockGuard guard(m_lock);
    const auto covers = [amount](const WalletCard& card) {
      return is_transit(card) && card.transit_balance >= amount;
    };
    if (m_payment_state == kzv_pay_state_selected && is_transit(m_cards[m_selected])) {
      // Fails at once instead of trying the other cards: a selected transit card is not replaced
      // by another one.
      if (!covers(m_cards[m_selected])) return kzv_error;
      charged_slot = static_cast<int32_t>(m_selected);
    } else if (m_payment_state == kzv_pay_state_cards ||
               m_payment_state == kzv_pay_state_selected) {
      for (uint32_t i = 0; i < m_card_count && charged_slot < 0; ++i) {
        if (covers(m_cards[i])) charged_slot = static_cast<int32_t>(i);
      }
    }
    if (charged_slot < 0) return kzv_error;
    // covers() has held for this card under the same lock, so the balance can't fall below zero.
    m_cards[charged_slot].transit_balance -= amount;
    listener = m_listener;
  }
  sys::raw_print("Transit charge of %d to card index %d\n", amount, charged_slot);
  const auto slot = static_cast<uint8_t>(charged_slot);
  return post(listener, kzv_msg_payment, kzv_pay_event_transit_charge, 0, &slot, sizeof slot);
}

void Wallet::set_busy(uint8_t busy) {
  zv::vos::LockGuard guard(m_lock);
  m_busy = busy;
}

void Wallet::set_tries_left(uint8_t count) {
  zv::vos::LockGuard guard(m_lock);
  m_tries_left = count;
  // Lifts only the lock-out, not the lock: the PIN is still needed. A count of 0 is stored but
  // leaves the lock state unchanged.
  if (count > 0 && is_locked_out(m_lock_state)) m_lock_state = kzv_pay_lock_locked;
}

void Wallet::set_device_lock(uint8_t lock) {
  zv::vos::LockGuard guard(m_lock);
  m_device_lock = lock;
}

uint32_t Wallet::card_count() {
  zv::vos::LockGuard guard(m_lock);
  return m_card_count;
}

// Reports locked only when the device lock is exactly 1 as well. A wallet that is locked by its
// own state still gives false while the device lock is 0, its starting value.
bool Wallet::is_locked() {
  zv::vos::LockGuard guard(m_lock);
  if (m_lock_state == kzv_pay_lock_not_set_up || m_lock_state == kzv_pay_lock_unlocked) return false;
  return m_device_lock == 1;
}

bool Wallet::selected_card_not_ready() {
  zv::vos::LockGuard guard(m_lock);
  const WalletCard& card = m_cards[m_selected];
  return card.kind == kzv_pay_card_payment && card.payment_ready == 0;
}

uint8_t Wallet::usable_card_count() {
  zv::vos::LockGuard guard(m_lock);
  uint8_t usable = 0;
  for (uint32_t i = 0; i < m_card_count; ++i) usable += wallet_card_usable(m_cards[i]);
  return usable;
}

uint32_t Wallet::card_type(uint32_t slot) {
  zv::vos::LockGuard guard(m_lock);
  return slot < m_card_count ? m_cards[slot].kind : 0;
}

ZvStatus Wallet::card_status(uint32_t slot) {
  zv::vos::LockGuard guard(m_lock);
  if (slot >= m_card_count) return kzv_invalid_param;
  if (m_payment_state == kzv_pay_state_cleared) return kzv_index_out_of_range;
  if (m_payment_state == kzv_pay_state_no_cards) return kzv_error;
  return wallet_card_usable(m_cards[slot]) ? kzv_ok : kzv_invalid_handle;
}

// Only slots above 9, a null buffer or a zero size leave the buffer untouched. An empty slot or an
// unusable card clears it, so no earlier number stays visible. The text may lack a terminator, as
// copy_tail describes.
ZvStatus Wallet::card_number_text(uint32_t slot, char* buffer, size_t size) {
  if (slot >= kzv_pay_max_cards || size == 0 || buffer == nullptr) return kzv_invalid_param;
  zv::vos::LockGuard guard(m_lock);
  const WalletCard& card = m_cards[slot];
  if (slot < m_card_count && wallet_card_usable(card)) {
    if (card.kind == kzv_pay_card_payment) {
      copy_tail(card.payment.last_digits, sizeof card.payment.last_digits, buffer, size);
      return kzv_ok;
    }
    if (is_transit(card)) {
      // strnlen stops at the end of the field, so a number that fills all 12 bytes is not read
      // past its end.
      copy_tail(card.transit_number, strnlen(card.transit_number, sizeof card.transit_number),
                buffer, size);
      return kzv_ok;
    }
  }
  std::memset(buffer, 0, size);
  return kzv_invalid_handle;
}

ZvStatus Wallet::card_colour(uint32_t slot, uint32_t& out) {
  if (slot >= kzv_pay_max_cards) return kzv_invalid_param;
  zv::vos::LockGuard guard(m_lock);
  const WalletCard& card = m_cards[slot];
  if (slot >= m_card_count || !wallet_card_usable(card)) return kzv_invalid_handle;
  out = is_transit(card) ? card.transit_colour : card.payment_colour;
  return kzv_ok;
}

// Checks the slot before the buffer, so an unknown slot gives kzv_invalid_handle even with a null
// buffer. Other than transit cards, cards give an empty text and still succeed.
ZvStatus Wallet::balance_text(uint32_t slot, char* buffer, size_t size) {
  zv::vos::LockGuard guard(m_lock);
  if (slot >= m_card_count) return kzv_invalid_handle;
  if (buffer == nullptr || size == 0) return kzv_invalid_param;
  const WalletCard& card = m_cards[slot];
  if (is_transit(card)) {
    std::snprintf(buffer, size, "VC$%d", static_cast<int>(card.transit_balance));
  } else {
    buffer[0] = '\0';
  }
  return kzv_ok;
}

ZvStatus Wallet::issuer_text(uint32_t slot, char* buffer, size_t size) {
  zv::vos::LockGuard guard(m_lock);
  if (slot >= m_card_count) return kzv_invalid_handle;
  if (buffer == nullptr || size == 0) return kzv_invalid_param;
  std::snprintf(buffer, size, "%s", is_transit(m_cards[slot]) ? "Orrim" : "");
  return kzv_ok;
}

ZvStatus Wallet::balance_low(uint32_t slot, bool& out) {
  zv::vos::LockGuard guard(m_lock);
  if (slot >= m_card_count) return kzv_invalid_handle;
  const WalletCard& card = m_cards[slot];
  out = is_transit(card) && card.transit_balance < low_balance;
  return kzv_ok;
}

ZvStatus Wallet::card_art(uint32_t slot, char* buffer, size_t size) {
  if (buffer == nullptr || slot >= kzv_pay_max_cards) return kzv_invalid_param;
  // One byte longer than the field and zeroed, so the copy ends in a terminator even if the path
  // fills all 64 bytes.
  char art[sizeof(WalletCard::art) + 1] = {};
  {
    zv::vos::LockGuard guard(m_lock);
    std::memcpy(art, m_cards[slot].art, sizeof m_cards[slot].art);
  }
  if (art[0] == '\0') {
    ASSERT_Log(art_module, 0, __FILE__, __LINE__, "Zv_Pay_Get_Card_Art", "card has art");
    return kzv_index_out_of_range;
  }
  // The buffer size is an 8-bit count.
  const size_t limit = std::min<size_t>(size, 255);
  // A size of 0 writes nothing and still returns success; a short buffer receives a cut but
  // terminated path.
  if (limit > 0) std::snprintf(buffer, limit, "%s", art);
  return kzv_ok;
}

}  // namespace zv::host

using zv::host::Wallet;

int32_t Zv_Pay_Request(uint16_t code, const void* data) {
  const auto* bytes = static_cast<const uint8_t*>(data);
  // For a PIN check the data is five bytes, four digits and then their count. The other codes must
  // not have byte 4 read, since a card selection needs only one byte.
  const uint8_t count = (code == kzv_pay_request_verify_pin && bytes != nullptr) ? bytes[4] : 0;
  return Wallet::the().request(code, bytes, count);
}

ZvStatus Zv_Pay_Register_Listener(int32_t queue) { return Wallet::the().register_listener(queue); }

ZvStatus Zv_Pay_Unregister_Listener() {
  Wallet::the().unregister_listener();
  return kzv_ok;
}

int32_t Zv_Pay_Verify_Pin(const uint8_t* digits, uint8_t count) {
  // A count above 4 is refused here without costing a try and would overrun the digits. A shorter
  // count passes through and does cost one.
  if (digits == nullptr || count > 4) return kzv_invalid_param;
  uint8_t data[5] = {};
  std::memcpy(data, digits, count);
  data[4] = count;
  return Zv_Pay_Request(kzv_pay_request_verify_pin, data);
}

int32_t Zv_Pay_Lock() { return Zv_Pay_Request(kzv_pay_request_lock, nullptr); }
int32_t Zv_Pay_Deselect_Card() { return Zv_Pay_Request(kzv_pay_request_deselect, nullptr); }

ZvStatus Zv_Pay_Activate_Card(uint32_t slot) {
  Wallet::the().activate_card(slot);
  return kzv_ok;
}

ZvStatus Zv_Pay_Stop_Transaction() { return kzv_ok; }
bool Zv_Pay_Is_Supported() { return true; }

// The state is written even when kzv_busy is returned, so callers may use it in both cases.
ZvStatus Zv_Pay_Get_Wallet_State(uint32_t* out) {
  if (out == nullptr) return kzv_invalid_param;
  const Wallet::Snapshot s = Wallet::the().snapshot();
  *out = s.lock_state;
  return s.busy ? kzv_busy : kzv_ok;
}

ZvStatus Zv_Pay_Get_Payment_State(uint32_t* out) {
  if (out == nullptr) return kzv_invalid_param;
  const Wallet::Snapshot s = Wallet::the().snapshot();
  *out = s.payment_state;
  return s.busy ? kzv_busy : kzv_ok;
}

bool Zv_Pay_Is_Unlocked() { return Wallet::the().snapshot().lock_state == kzv_pay_lock_unlocked; }

bool Zv_Pay_Is_Wallet_Active() {
  return Wallet::the().snapshot().lock_state != kzv_pay_lock_not_set_up;
}

bool Zv_Pay_Is_Locked() { return Wallet::the().is_locked(); }

ZvStatus Zv_Pay_Get_Tries_Left(uint8_t* out) {
  if (out == nullptr) return kzv_invalid_param;
  *out = Wallet::the().snapshot().tries_left;
  return kzv_ok;
}

bool Zv_Pay_Is_Card_Selected() {
  return Wallet::the().snapshot().payment_state == kzv_pay_state_selected;
}

uint32_t Zv_Pay_Get_Selected_Card() { return Wallet::the().snapshot().selected; }
bool Zv_Pay_Selected_Card_Not_Ready() { return Wallet::the().selected_card_not_ready(); }
uint32_t Zv_Pay_Get_Card_Count() { return Wallet::the().card_count(); }

ZvStatus Zv_Pay_Get_Usable_Card_Count(uint8_t* out) {
  if (out == nullptr) return kzv_invalid_param;
  *out = Wallet::the().usable_card_count();
  return kzv_ok;
}

uint32_t Zv_Pay_Get_Card_Type(uint32_t slot) { return Wallet::the().card_type(slot); }
ZvStatus Zv_Pay_Get_Card_Status(uint32_t slot) { return Wallet::the().card_status(slot); }

ZvStatus Zv_Pay_Get_Card_Number_Text(uint32_t slot, char* buffer, size_t size) {
  return Wallet::the().card_number_text(slot, buffer, size);
}

ZvStatus Zv_Pay_Get_Card_Color(uint32_t slot, uint32_t* out) {
  if (out == nullptr) return kzv_invalid_param;
  return Wallet::the().card_colour(slot, *out);
}

ZvStatus Zv_Pay_Get_Card_Balance_Text(uint32_t slot, char* buffer, size_t size) {
  return Wallet::the().balance_text(slot, buffer, size);
}

ZvStatus Zv_Pay_Get_Card_Issuer_Text(uint32_t slot, char* buffer, size_t size) {
  return Wallet::the().issuer_text(slot, buffer, size);
}

ZvStatus Zv_Pay_Is_Card_Balance_Low(uint32_t slot, bool* out) {
  if (out == nullptr) return kzv_invalid_param;
  return Wallet::the().balance_low(slot, *out);
}

ZvStatus Zv_Pay_Get_Card_Art(uint32_t slot, char* buffer, size_t size) {
  return Wallet::the().card_art(slot, buffer, size);
}

ZvStatus Zv_Pay_Sim_Add_Card(const char* transit_balance) {
  return Wallet::the().add_card(transit_balance);
}

ZvStatus Zv_Pay_Sim_Clear_Cards() {
  Wallet::the().clear_cards();
  return kzv_ok;
}

ZvStatus Zv_Pay_Sim_Nfc_Dip() { return Wallet::the().nfc_dip(); }
ZvStatus Zv_Pay_Sim_Transit_Charge(const char* amount) { return Wallet::the().transit_charge(amount); }
void Zv_Pay_Sim_Set_Busy(uint8_t busy) { Wallet::the().set_busy(busy); }
void Zv_Pay_Sim_Set_Tries_Left(uint8_t count) { Wallet::the().set_tries_left(count); }
