#include "services/notif/notif_records.h"

uint16_t& notif_text_length(ZvNotifRecord& slot, NotifText text) {
  switch (text) {
    case NotifText::Secondary:
      return slot.secondaryLength;
    case NotifText::Primary:
      return slot.primaryLength;
    case NotifText::AppName:
      return slot.appNameLength;
    case NotifText::Positive:
      return slot.positiveLength;
    case NotifText::Negative:
      return slot.negativeLength;
    case NotifText::Subtitle:
      return slot.subtitleLength;
  }
  return slot.primaryLength;
}

uint16_t notif_text_length(const ZvNotifRecord& slot, NotifText text) {
  return notif_text_length(const_cast<ZvNotifRecord&>(slot), text);
}
