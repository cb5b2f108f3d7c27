#pragma once
// Localisation of element texts: a text that holds a localisation id ("_name", or "~" and the
// encoded id) is resolved through the translation table kept in the app's UI framework part.
// The view language reaches these through the model's render hooks (registered at start-up).

#include <cstdint>

struct PlixContext;

// Resolves the id text of `length` bytes held in `buffer` (`size` bytes) in place: a name
// becomes its encoded id, an encoded id its translated text. The new length; -1 when there is
// no context or UI framework part, or the lookup fails (the buffer may then hold a partial
// result only when the lookup itself wrote one).
int32_t glue_i18n_text(PlixContext* context, int32_t length, int32_t size, char* buffer);
// The largest length the id text can resolve to (at least the room of an encoded id); 0 on
// failure.
int32_t glue_i18n_max_length(PlixContext* context, int32_t length, const char* text);
