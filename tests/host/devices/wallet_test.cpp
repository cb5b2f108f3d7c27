/*
 * Drives a wallet device from outside and checks what comes back. The fixture holds one wallet
 * built with the PIN 2, 5, 8, 0 and one queue registered as its listener. A request gives a result
 * code, may change the snapshot of lock, tries and payment state, prints to the standard streams
 * and posts messages to the queue, and the tests compare these with each other. Tries, cards and
 * messages build up inside a test, so the order of its steps matters, while the next test starts
 * with a new wallet. The last test uses the C calls within a host context instead.
 */
#include "host/devices/wallet.h"

#include <gtest/gtest.h>

#include <string>

#include "support/host/host_test_support.h"
#include "base/msg_types.h"
#include "support/host/host_context_scope.h"

namespace {

using zv::host::Wallet;
using zv::test::Message;
using zv::test::TestQueue;

constexpr uint8_t s_pin[4] = {2, 5, 8, 0};

class WalletTest : public testing::Test {
 protected:
  // The queue is declared before the wallet, so it exists when its handle is registered here and
  // is destroyed after the wallet.
  WalletTest() : wallet(s_pin) { EXPECT_EQ(wallet.register_listener(listener.handle()), kzv_ok); }

  // Runs one PIN request with standard output captured and keeps the printed text in last_output.
  // GoogleTest allows one capture of a stream at a time, so this must not be called while a test
  // is capturing standard output itself. The array has four digits; count may announce fewer.
  int32_t verify(const uint8_t (&digits)[4], uint8_t count = 4) {
    testing::internal::CaptureStdout();
    const int32_t result = wallet.request(kzv_pay_request_verify_pin, digits, count);
    last_output = testing::internal::GetCapturedStdout();
    return result;
  }
  // Event subtypes sent since the last call, request results as 12.
  std::vector<uint16_t> events() {
    std::vector<uint16_t> out;
    // Draining empties the queue, so messages a test takes from the listener directly are not seen
    // here again.
    for (const Message& m : listener.drain()) {
      EXPECT_EQ(m.type, kzv_msg_payment);
      out.push_back(m.subtype);
    }
    return out;
  }

  TestQueue listener;
  Wallet wallet;
  std::string last_output;
};

constexpr uint8_t s_right[4] = {2, 5, 8, 0};
constexpr uint8_t s_wrong[4] = {1, 1, 1, 1};

TEST_F(WalletTest, TenWrongPinsLockOutAndTheRightPinIsThenRefused) {
  for (int attempt = 1; attempt <= 10; ++attempt) {
    SCOPED_TRACE(attempt);
    // Each wrong PIN costs one try: after attempt 9 one is left and the wallet is merely locked,
    // after attempt 10 none is left and it is locked out.
    EXPECT_EQ(verify(s_wrong), 4);
    const Wallet::Snapshot s = wallet.snapshot();
    EXPECT_EQ(s.tries_left, 10 - attempt);
    EXPECT_EQ(s.lock_state, attempt < 10 ? kzv_pay_lock_locked : kzv_pay_lock_locked_out);
  }
  // A locked-out wallet answers 6 even to the right PIN, which keeps this case apart from the 4
  // for a wrong one.
  EXPECT_EQ(verify(s_right), 6);
  EXPECT_EQ(wallet.snapshot().lock_state, kzv_pay_lock_locked_out);

  // A lock request leaves the lock-out; tries never go below 0.
  EXPECT_EQ(wallet.request(kzv_pay_request_lock, nullptr, 0), 0);
  EXPECT_EQ(wallet.snapshot().lock_state, kzv_pay_lock_locked_out);
  EXPECT_EQ(wallet.snapshot().tries_left, 0);

  // The console gives tries back: the wallet waits for the PIN again.
  wallet.set_tries_left(3);
  EXPECT_EQ(wallet.snapshot().lock_state, kzv_pay_lock_locked);
  EXPECT_EQ(verify(s_right), 0);
  // Success restores the full ten tries, not the three that were handed out above.
  EXPECT_EQ(wallet.snapshot().tries_left, 10);
}

TEST_F(WalletTest, UnlockAndRelockEventsAndTheRequestResult) {
  EXPECT_EQ(verify(s_right), 0);
  EXPECT_EQ(last_output, "Send Result: 16, 0\n");
  auto messages = listener.drain();
  ASSERT_EQ(messages.size(), 2u);
  // The state change is posted before the request result, so a listener that sees the result has
  // already been told of the unlock.
  EXPECT_EQ(messages[0].subtype, kzv_pay_event_unlocked);
  EXPECT_EQ(messages[1].subtype, kzv_pay_event_request_result);
  const auto result = messages[1].payload_as<ZvPayRequestResult>();
  EXPECT_EQ(result.code, kzv_pay_request_verify_pin);
  EXPECT_EQ(result.result, 0);

  EXPECT_EQ(verify(s_right), 0);  // already unlocked: no second unlock event
  EXPECT_EQ(events(), std::vector<uint16_t>{kzv_pay_event_request_result});

  // A wrong PIN also locks a wallet that was open, and takes one try from ten to nine.
  EXPECT_EQ(verify(s_wrong), 4);
  EXPECT_EQ(events(), (std::vector<uint16_t>{kzv_pay_event_locked, kzv_pay_event_request_result}));
  EXPECT_EQ(wallet.snapshot().lock_state, kzv_pay_lock_locked);
  EXPECT_EQ(wallet.snapshot().tries_left, 9);
}

TEST_F(WalletTest, PinDigitsMayBeValuesOrCharactersAndMustBeFour) {
  const uint8_t characters[4] = {'2', '5', '8', '0'};
  // The PIN is held as the values 2, 5, 8, 0, yet the character codes of the same digits match it
  // too.
  EXPECT_EQ(verify(characters), 0);
  // Three correct digits count as a wrong PIN, whereas the C call turns down a length of 5 or a
  // null pointer as a bad parameter.
  EXPECT_EQ(verify(s_right, 3), 4);
  EXPECT_EQ(Zv_Pay_Verify_Pin(s_right, 5), kzv_invalid_param);
  EXPECT_EQ(Zv_Pay_Verify_Pin(nullptr, 4), kzv_invalid_param);
}

TEST_F(WalletTest, SampleCardsFillSlotsInOrder) {
  ASSERT_EQ(wallet.add_card(nullptr), kzv_ok);
  ASSERT_EQ(wallet.add_card(nullptr), kzv_ok);
  // A balance string makes a transit card, of type 2 below; null makes a sample card of type 1.
  ASSERT_EQ(wallet.add_card("250"), kzv_ok);
  EXPECT_EQ(wallet.snapshot().payment_state, kzv_pay_state_cards);

  char text[8] = {'x', 'x', 'x', 'x', 'x', 'x', 'x', 'x'};
  ASSERT_EQ(wallet.card_number_text(1, text, 2), kzv_ok);
  // Given two bytes, the call fills both with the last digits of 4322 and leaves no terminator,
  // hence the string built with a length.
  EXPECT_EQ(std::string(text, 2), "22");
  ASSERT_EQ(wallet.card_number_text(1, text, sizeof text), kzv_ok);
  EXPECT_STREQ(text, "4322");
  ASSERT_EQ(wallet.card_number_text(2, text, 3), kzv_ok);
  EXPECT_EQ(std::string(text, 3), "502");  // transit number's tail, raised by slot 2
  // Slot 5 is empty: besides the error, the old digits are replaced by an empty string.
  EXPECT_EQ(wallet.card_number_text(5, text, sizeof text), kzv_invalid_handle);
  EXPECT_STREQ(text, "");

  struct Case {
    uint32_t slot;
    uint32_t type;
    uint32_t colour;
  };
  for (const Case c : {Case{0, 1, 0xFFFFFFFFu}, Case{2, 2, 0xFF000000u}}) {
    SCOPED_TRACE(c.slot);
    EXPECT_EQ(wallet.card_type(c.slot), c.type);
    EXPECT_EQ(wallet.card_status(c.slot), kzv_ok);
    uint32_t colour = 0;
    EXPECT_EQ(wallet.card_colour(c.slot, colour), kzv_ok);
    EXPECT_EQ(colour, c.colour);
  }
  EXPECT_EQ(wallet.card_type(3), 0u);
  EXPECT_EQ(wallet.card_status(3), kzv_invalid_param);
  EXPECT_EQ(wallet.usable_card_count(), 3);

  char art[80];
  ASSERT_EQ(wallet.card_art(2, art, sizeof art), kzv_ok);
  EXPECT_STREQ(art, "./Resources/popups/payments/sample_transit_card.png");
  testing::internal::CaptureStderr();
  // Slot 4 is one of the ten slots but holds no card, while 10 lies past the last slot, so the two
  // errors differ.
  EXPECT_EQ(wallet.card_art(4, art, sizeof art), kzv_index_out_of_range);
  EXPECT_NE(testing::internal::GetCapturedStderr().find("Zv_Pay_Get_Card_Art"), std::string::npos);
  EXPECT_EQ(wallet.card_art(10, art, sizeof art), kzv_invalid_param);
}

TEST_F(WalletTest, TransitCardBalanceAndCharges) {
  ASSERT_EQ(wallet.add_card(nullptr), kzv_ok);
  ASSERT_EQ(wallet.add_card("250"), kzv_ok);
  bool low = false;
  ASSERT_EQ(wallet.balance_low(1, low), kzv_ok);
  EXPECT_TRUE(low);
  char text[16];
  ASSERT_EQ(wallet.balance_text(1, text, sizeof text), kzv_ok);
  EXPECT_STREQ(text, "VC$250");
  ASSERT_EQ(wallet.issuer_text(1, text, sizeof text), kzv_ok);
  EXPECT_STREQ(text, "Orrim");
  ASSERT_EQ(wallet.issuer_text(0, text, sizeof text), kzv_ok);
  EXPECT_STREQ(text, "");

  // More than the balance (300 of 250) and a charge of zero are both refused. Neither posts a
  // message: the first one taken below belongs to the charge of 200.
  EXPECT_EQ(wallet.transit_charge("300"), kzv_error);
  EXPECT_EQ(wallet.transit_charge("0"), kzv_error);
  testing::internal::CaptureStdout();
  EXPECT_EQ(wallet.transit_charge("200"), kzv_ok);
  EXPECT_EQ(testing::internal::GetCapturedStdout(), "Transit charge of 200 to card index 1\n");
  const auto charge = listener.take();
  ASSERT_TRUE(charge);
  EXPECT_EQ(charge->subtype, kzv_pay_event_transit_charge);
  // The payload is the slot of the charged card. The caller names no slot; the wallet picked the
  // transit card in slot 1.
  EXPECT_EQ(charge->payload_as<uint8_t>(), 1);
  ASSERT_EQ(wallet.balance_text(1, text, sizeof text), kzv_ok);
  EXPECT_STREQ(text, "VC$50");
}

TEST_F(WalletTest, ABalanceBeyond32BitsSaturatesInsteadOfWrapping) {
  // 2^32 + 250 would wrap to a low balance of 250.
  ASSERT_EQ(wallet.add_card("4294967546"), kzv_ok);
  char text[16];
  ASSERT_EQ(wallet.balance_text(0, text, sizeof text), kzv_ok);
  EXPECT_STREQ(text, "VC$2147483647");
  // Starts as true so that the expected false must come from the call.
  bool low = true;
  ASSERT_EQ(wallet.balance_low(0, low), kzv_ok);
  EXPECT_FALSE(low);
}

TEST_F(WalletTest, ContactlessReaderDependsOnThePaymentState) {
  testing::internal::CaptureStdout();
  EXPECT_EQ(wallet.nfc_dip(), kzv_error);  // no cards yet
  ASSERT_EQ(wallet.add_card(nullptr), kzv_ok);
  // With a card present but none selected, the reader reports just the field; after the selection
  // below the same call completes a payment.
  EXPECT_EQ(wallet.nfc_dip(), kzv_ok);
  const uint8_t slot = 0;
  // The slot is read through the pointer although the count is 0: slot 0 is accepted here and the
  // empty slot 1 is refused at the end.
  EXPECT_EQ(wallet.request(kzv_pay_request_select_card, &slot, 0), 0);
  EXPECT_EQ(wallet.nfc_dip(), kzv_ok);
  const std::string out = testing::internal::GetCapturedStdout();
  EXPECT_NE(out.find("Wallet not active, field detect only"), std::string::npos);
  EXPECT_NE(out.find("Wallet is active, payment complete"), std::string::npos);
  EXPECT_EQ(events(), (std::vector<uint16_t>{kzv_pay_event_field_detected,
                                              kzv_pay_event_request_result,
                                              kzv_pay_event_payment_complete}));
  const uint8_t missing = 1;
  EXPECT_EQ(wallet.request(kzv_pay_request_select_card, &missing, 0), kzv_invalid_param);
}

TEST_F(WalletTest, TheEleventhCardIsRefusedAndClearingEmptiesEverySlot) {
  for (int i = 0; i < 10; ++i) ASSERT_EQ(wallet.add_card(nullptr), kzv_ok);
  EXPECT_EQ(wallet.add_card(nullptr), kzv_no_mem);
  wallet.clear_cards();
  EXPECT_EQ(wallet.card_count(), 0u);
  EXPECT_EQ(wallet.snapshot().payment_state, kzv_pay_state_cleared);
  EXPECT_EQ(wallet.card(9).kind, 0u);
}

TEST_F(WalletTest, LockedNeedsTheDeviceLockAndAListenerSlotIsSingle) {
  // The wallet starts out locked, but is_locked needs the device lock as well, which is still off.
  EXPECT_FALSE(wallet.is_locked());
  wallet.set_device_lock(1);
  EXPECT_TRUE(wallet.is_locked());
  EXPECT_EQ(verify(s_right), 0);
  EXPECT_FALSE(wallet.is_locked());  // unlocked wallet
  // The constructor already took the one listener slot, so even the same handle is refused.
  EXPECT_EQ(wallet.register_listener(listener.handle()), kzv_error);
}

TEST(WalletShim, BusyWalletAnswers17WithTheStateWritten) {
  zv::test::HostContextScope host;  // the calls reach its devices
  Zv_Pay_Sim_Set_Busy(1);
  uint32_t state = 0;
  // A busy wallet still fills in the state, so a caller may use the value despite the error code.
  EXPECT_EQ(Zv_Pay_Get_Wallet_State(&state), kzv_busy);
  EXPECT_EQ(state, kzv_pay_lock_locked);
  Zv_Pay_Sim_Set_Busy(0);
  EXPECT_EQ(Zv_Pay_Get_Wallet_State(&state), kzv_ok);
  EXPECT_EQ(Zv_Pay_Get_Tries_Left(nullptr), kzv_invalid_param);
}

}  // namespace
