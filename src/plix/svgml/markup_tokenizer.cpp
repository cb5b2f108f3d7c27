/*
 * Reads markup one character at a time with a table-driven state machine on a stack, so text may
 * arrive in pieces of any size. step() finds the transition for the character in the top state's
 * list, stores the next state and runs the act, which collects characters or calls MarkupActions.
 * Tags, entities and comments are pushed above the state they interrupt and unwind once they reach
 * Return. Names, values and selectors share one collect buffer, which is handed to the actions and
 * then emptied. Included text uses the same stack above a raised floor, between begin_include and
 * end_include.
 */
#include "plix/svgml/markup_tokenizer.h"

#include <cstring>
#include <span>

#include "base/util/text_util.h"
#include "plix/lib/glue_base.h"
#include "plix/lib/plix_status.h"
#include "plix/svgml/content_text.h"
#include "plix/svgml/markup_entities.h"

namespace zv::plix {

// The values index the states table, so a new state must take the same place in both, before
// Count, which sizes the table.
enum class MarkupTokenizer::State : uint8_t {
  Return,  // a nested construct is complete; the stack unwinds below it
  Content,
  TagStart,
  TagName,
  Attributes,
  AttributeName,
  BeforeEquals,
  BeforeValue,
  ValueDouble,
  ValueSingle,
  SelfClose,
  EndTag,
  Bad,
  CommentOpen,
  CommentDash,
  Comment,
  CommentEnd1,
  CommentEnd2,
  BlockComment,
  BlockCommentStar,
  EntityStart,
  EntityName,
  EntityNumber,
  EntityDecimal,
  EntityHex,
  RuleGap,
  Selector,
  Declarations,
  Property,
  AfterProperty,
  BeforePropertyValue,
  PropertyValue,
  PropertyValueDouble,
  PropertyValueSingle,
  AfterValue,
  Count,
};

// A transition carries a single act, so the combined acts serve characters that finish two things
// at once: a '>' straight after a tag name ends both the name and the start tag.
enum class MarkupTokenizer::Act : uint8_t {
  None,
  OpenTag,
  ContentEntity,
  AttributeEntity,
  TextChar,
  Collect,
  PushComment,
  MarkupError,
  TagNameDone,
  TagNameDoneSelfClose,
  TagNameDoneStartTag,
  SelfClose,
  StartTag,
  AttributeNameDone,
  AttributeValueDone,
  AttributeValueDoneRuleEnd,
  EndTag,
  EntityNameChar,
  EntityDecimal,
  EntityHex,
  EntityDigit,
  EntityAmpersand,
  EntityAmpersandAndChar,
  EntityEmit,
  RuleBegin,
  RuleEnd,
};

namespace {

using State = MarkupTokenizer::State;

enum class Test : uint8_t {
  Always,
  Space,
  Letter,
  Digit,
  HexDigit,
  NameChar,
  SelectorChar,
  Char,
};

// ASCII only: a byte of a multi-byte UTF-8 character fails this test, so it leads to Bad in a tag
// or attribute name, while content and quoted values pass it through.
bool is_letter(char c) { return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z'); }
bool is_digit(char c) { return c >= '0' && c <= '9'; }
bool is_hex_digit(char c) {
  return is_digit(c) || (c >= 'A' && c <= 'F') || (c >= 'a' && c <= 'f');
}
bool is_name_char(char c) { return is_letter(c) || is_digit(c) || c == '_' || c == '-'; }
// Separators are collected as part of the selector; splitting it into its steps is left to whoever
// receives rule_begin.
bool is_selector_separator(char c) { return is_markup_space(c) || c == '>' || c == '+'; }
bool is_selector_char(char c) {
  return is_name_char(c) || is_selector_separator(c) || c == '*' || c == '.' || c == '#';
}

// wanted counts only for Test::Char; the other tests ignore it and carry 0 there.
bool passes(Test test, char wanted, char c) {
  switch (test) {
    case Test::Always: return true;
    case Test::Space: return is_markup_space(c);
    case Test::Letter: return is_letter(c);
    case Test::Digit: return is_digit(c);
    case Test::HexDigit: return is_hex_digit(c);
    case Test::NameChar: return is_name_char(c);
    case Test::SelectorChar: return is_selector_char(c);
    case Test::Char: return c == wanted;
  }
  return false;
}

template <typename ActT>
struct Transition {
  Test test;
  char wanted;
  ActT act;
  State next;
};

}  // namespace

namespace {

using A = MarkupTokenizer::Act;
using S = State;
using T = Transition<A>;

constexpr T on(char c, A act, S next) { return {Test::Char, c, act, next}; }
constexpr T when(Test test, A act, S next) { return {test, 0, act, next}; }
constexpr T otherwise(A act, S next) { return {Test::Always, 0, act, next}; }

// Every state's last transition is always true, so a lookup never falls off the end.
constexpr T return_marker[] = {otherwise(A::None, S::Return)};
constexpr T content[] = {on('<', A::OpenTag, S::Content), on('&', A::ContentEntity, S::Content),
                         otherwise(A::TextChar, S::Content)};
// For '!' this slot becomes Return first and the comment is pushed above it, so both unwind
// together when the comment ends. The '/' of an end tag counts only before the first letter.
constexpr T tag_start[] = {when(Test::Space, A::None, S::TagStart),
                           on('/', A::None, S::EndTag),
                           when(Test::Letter, A::Collect, S::TagName),
                           on('!', A::PushComment, S::Return),
                           on('>', A::MarkupError, S::Return), otherwise(A::Collect, S::Bad)};
constexpr T tag_name[] = {when(Test::NameChar, A::Collect, S::TagName),
                          when(Test::Space, A::TagNameDone, S::Attributes),
                          on('/', A::TagNameDoneSelfClose, S::SelfClose),
                          on('>', A::TagNameDoneStartTag, S::Return),
                          otherwise(A::Collect, S::Bad)};
constexpr T attributes[] = {when(Test::Space, A::None, S::Attributes),
                            on('/', A::SelfClose, S::SelfClose),
                            when(Test::Letter, A::Collect, S::AttributeName),
                            on('>', A::StartTag, S::Return), otherwise(A::Collect, S::Bad)};
// ':' is allowed here but not in a tag name, so prefixed attribute names such as "xlink:href"
// arrive whole.
constexpr T attribute_name[] = {when(Test::NameChar, A::Collect, S::AttributeName),
                                on(':', A::Collect, S::AttributeName),
                                when(Test::Space, A::AttributeNameDone, S::BeforeEquals),
                                on('=', A::AttributeNameDone, S::BeforeValue),
                                otherwise(A::Collect, S::Bad)};
constexpr T before_equals[] = {when(Test::Space, A::None, S::BeforeEquals),
                               on('=', A::None, S::BeforeValue), otherwise(A::Collect, S::Bad)};
// Attribute values must be quoted; any other character makes the whole tag bad.
constexpr T before_value[] = {when(Test::Space, A::None, S::BeforeValue),
                              on('\'', A::None, S::ValueSingle), on('"', A::None, S::ValueDouble),
                              otherwise(A::Collect, S::Bad)};
// Inside quotes only the matching quote and '&' are special, so '>', the other quote and line
// breaks are plain value text.
constexpr T value_double[] = {on('"', A::AttributeValueDone, S::Attributes),
                              on('&', A::AttributeEntity, S::ValueDouble),
                              otherwise(A::Collect, S::ValueDouble)};
constexpr T value_single[] = {on('\'', A::AttributeValueDone, S::Attributes),
                              on('&', A::AttributeEntity, S::ValueSingle),
                              otherwise(A::Collect, S::ValueSingle)};
constexpr T self_close[] = {on('>', A::StartTag, S::Return), otherwise(A::Collect, S::Bad)};
constexpr T end_tag[] = {when(Test::NameChar, A::Collect, S::EndTag),
                         on('>', A::EndTag, S::Return), otherwise(A::Collect, S::Bad)};
// Collects up to the first '>', quoted or not, so the report can show the offending text together
// with what was collected before it.
constexpr T bad[] = {on('>', A::MarkupError, S::Return), otherwise(A::Collect, S::Bad)};
// Reached after "<!" in a view and after '/' in a style sheet; either may go on with a dash or a
// star, and the comment's own closing mark ends it.
constexpr T comment_open[] = {on('-', A::None, S::CommentDash), on('*', A::None, S::BlockComment),
                              otherwise(A::Collect, S::Bad)};
constexpr T comment_dash[] = {on('-', A::None, S::Comment), otherwise(A::Collect, S::Bad)};
constexpr T comment[] = {on('-', A::None, S::CommentEnd1), otherwise(A::None, S::Comment)};
constexpr T comment_end1[] = {on('-', A::None, S::CommentEnd2), otherwise(A::None, S::Comment)};
// Further dashes keep this state, so a comment that ends in "--->" still closes: the last two
// dashes before '>' are enough.
constexpr T comment_end2[] = {on('>', A::None, S::Return), on('-', A::None, S::CommentEnd2),
                              otherwise(A::None, S::Comment)};
constexpr T block_comment[] = {on('*', A::None, S::BlockCommentStar),
                               otherwise(A::None, S::BlockComment)};
constexpr T block_comment_star[] = {on('/', A::None, S::Return),
                                    on('*', A::None, S::BlockCommentStar),
                                    otherwise(A::None, S::BlockComment)};
// A '&' not followed by a letter, '#' or another '&' is plain text and comes out with the
// character after it. In "&&lt;" the first '&' is emitted and the second starts the reference,
// giving "&<".
constexpr T entity_start[] = {when(Test::Letter, A::EntityNameChar, S::EntityName),
                              on('#', A::EntityDecimal, S::EntityNumber),
                              on('&', A::EntityAmpersand, S::EntityStart),
                              otherwise(A::EntityAmpersandAndChar, S::Return)};
constexpr T entity_name[] = {when(Test::Letter, A::EntityNameChar, S::EntityName),
                             when(Test::Digit, A::EntityNameChar, S::EntityName),
                             otherwise(A::EntityEmit, S::Return)};
// A state of its own, so that 'x' is accepted only directly after '#', before any digit.
constexpr T entity_number[] = {when(Test::Digit, A::EntityDigit, S::EntityDecimal),
                               on('x', A::EntityHex, S::EntityHex),
                               on('X', A::EntityHex, S::EntityHex),
                               otherwise(A::EntityEmit, S::Return)};
constexpr T entity_decimal[] = {when(Test::Digit, A::EntityDigit, S::EntityDecimal),
                                otherwise(A::EntityEmit, S::Return)};
constexpr T entity_hex[] = {when(Test::HexDigit, A::EntityDigit, S::EntityHex),
                            otherwise(A::EntityEmit, S::Return)};
constexpr T rule_gap[] = {when(Test::Space, A::None, S::RuleGap),
                          on('/', A::PushComment, S::RuleGap), otherwise(A::Collect, S::Selector)};
// Spaces belong to the selector, so "a b {" hands over "a b " with its trailing space. A comment
// adds nothing to the collected text.
constexpr T selector[] = {on('/', A::PushComment, S::Selector),
                          when(Test::SelectorChar, A::Collect, S::Selector),
                          on('{', A::RuleBegin, S::Declarations), otherwise(A::Collect, S::Bad)};
// Unlike attribute names, a property name may begin with any name character, including '-' and a
// digit.
constexpr T declarations[] = {when(Test::Space, A::None, S::Declarations),
                              on('/', A::PushComment, S::Declarations),
                              when(Test::NameChar, A::Collect, S::Property),
                              on('}', A::RuleEnd, S::RuleGap), otherwise(A::Collect, S::Bad)};
constexpr T property[] = {when(Test::NameChar, A::Collect, S::Property),
                          when(Test::Space, A::AttributeNameDone, S::AfterProperty),
                          on(':', A::AttributeNameDone, S::BeforePropertyValue),
                          otherwise(A::Collect, S::Bad)};
constexpr T after_property[] = {when(Test::Space, A::None, S::AfterProperty),
                                on('/', A::PushComment, S::AfterProperty),
                                on(':', A::None, S::BeforePropertyValue),
                                otherwise(A::Collect, S::Bad)};
constexpr T before_property_value[] = {when(Test::Space, A::None, S::BeforePropertyValue),
                                       on('/', A::PushComment, S::BeforePropertyValue),
                                       on('\'', A::None, S::PropertyValueSingle),
                                       on('"', A::None, S::PropertyValueDouble),
                                       otherwise(A::Collect, S::PropertyValue)};
// An unquoted value ends at the first space, and AfterValue then takes only spaces, comments, ';'
// or '}', so a value with spaces in it needs quotes. Entities are resolved only in the quoted
// forms.
constexpr T property_value[] = {when(Test::Space, A::AttributeValueDone, S::AfterValue),
                                on(';', A::AttributeValueDone, S::Declarations),
                                on('}', A::AttributeValueDoneRuleEnd, S::RuleGap),
                                otherwise(A::Collect, S::PropertyValue)};
constexpr T property_value_double[] = {on('"', A::AttributeValueDone, S::AfterValue),
                                       on('&', A::AttributeEntity, S::PropertyValueDouble),
                                       otherwise(A::Collect, S::PropertyValueDouble)};
constexpr T property_value_single[] = {on('\'', A::AttributeValueDone, S::AfterValue),
                                       on('&', A::AttributeEntity, S::PropertyValueSingle),
                                       otherwise(A::Collect, S::PropertyValueSingle)};
constexpr T after_value[] = {when(Test::Space, A::None, S::AfterValue),
                             on('/', A::PushComment, S::AfterValue),
                             on(';', A::None, S::Declarations), on('}', A::RuleEnd, S::RuleGap),
                             otherwise(A::Collect, S::Bad)};

// Indexed by State, in the enum's order.
constexpr std::array<std::span<const T>, static_cast<size_t>(S::Count)> states = {
    return_marker, content,        tag_start,         tag_name,
    attributes,    attribute_name, before_equals,     before_value,
    value_double,  value_single,   self_close,        end_tag,
    bad,           comment_open,   comment_dash,      comment,
    comment_end1,  comment_end2,   block_comment,     block_comment_star,
    entity_start,  entity_name,    entity_number,     entity_decimal,
    entity_hex,    rule_gap,       selector,          declarations,
    property,      after_property, before_property_value, property_value,
    property_value_double, property_value_single, after_value,
};

// step() takes back() of a list as its fallback, so an empty list would be undefined behaviour. A
// state added without its table entry leaves an empty span at the end, which fails here at compile
// time; entries in the wrong order are not detected.
constexpr bool every_state_ends_always() {
  for (const auto& list : states) {
    if (list.empty() || list.back().test != Test::Always) return false;
  }
  return true;
}
static_assert(every_state_ends_always());

// Only for characters that passed a digit test: whatever is neither '0' to '9' nor 'a' to 'f' is
// taken as a capital, so 'B' gives 11.
uint32_t digit_value(char c) {
  if (is_digit(c)) return static_cast<uint32_t>(c - '0');
  if (c >= 'a' && c <= 'f') return static_cast<uint32_t>(c - 'a' + 10);
  return static_cast<uint32_t>(c - 'A' + 10);
}

}  // namespace

// The bottom slot holds the base state that reading falls back to between constructs: Content for
// a view, RuleGap for a style sheet.
MarkupTokenizer::MarkupTokenizer(MarkupActions& actions, const char* file, MarkupSource source)
    : m_actions(actions),
      m_file(file),
      m_base(source == MarkupSource::View ? State::Content : State::RuleGap) {
  m_stack[0] = m_base;
}

void MarkupTokenizer::feed(std::string_view text) {
  for (const char c : text) {
    // Markup errors let reading go on; any other first error ends the view.
    if (m_first_error != 0 && m_first_error != kplix_invalid) return;
    step(c);
  }
}

void MarkupTokenizer::step(char c) {
  // The first matching transition wins, so the order within a list matters and the catch-all must
  // stay last.
  const auto& list = states[static_cast<size_t>(m_stack[m_stack_index])];
  const T* taken = &list.back();
  for (const T& t : list) {
    if (passes(t.test, t.wanted, c)) {
      taken = &t;
      break;
    }
  }
  // Counted in every state, so line breaks inside comments and quoted values keep the line number
  // right.
  if (c == '\n') ++m_line;
  // The next state is stored before the act runs, because the act may push a state or start an
  // include. Stored afterwards, it would overwrite the pushed state. On '<', slot 0 keeps Content
  // and TagStart goes above it.
  m_stack[m_stack_index] = taken->next;
  run(taken->act, c);
  // Return may lie in several slots at once, as after a comment opened in a tag, hence the loop.
  // It stops at the floor so that the end of a construct in included text never unwinds the
  // including one.
  if (m_stack[m_stack_index] != State::Return) return;
  while (m_stack_index > m_floor && m_stack[m_stack_index] == State::Return) --m_stack_index;
  // Bad markup at the bottom of a style sheet: reading goes on with the next rule.
  if (m_stack[m_floor] == State::Return) m_stack[m_floor] = m_base;
}

// On a full stack nothing changes, and the caller has to skip whatever goes with the new state.
bool MarkupTokenizer::push(State state) {
  if (m_stack_index >= stack_size - 1) return false;
  m_stack[++m_stack_index] = state;
  return true;
}

void MarkupTokenizer::collect(char c) {
  // The last byte stays free to terminate the text of a report.
  if (m_collect_length < collect_size - 1) m_collect[m_collect_length++] = c;
}

// The mode remembers where the resolved bytes go, since the entity states are shared by content
// and quoted values. Radix 0 marks a named reference until '#' sets another.
void MarkupTokenizer::begin_entity(Mode mode) {
  if (!push(State::EntityStart)) return;
  m_mode = mode;
  m_entity_value = 0;
  m_entity_radix = 0;
  m_entity_name_length = 0;
}

void MarkupTokenizer::emit_byte(char c) {
  if (m_mode == Mode::Attribute) {
    collect(c);
  } else {
    m_actions.text_char(c);
  }
}

// Bytes are handed on singly: code point 233 reaches the receiver as 0xC3, then 0xA9, so text_char
// may see part of a character.
void MarkupTokenizer::emit_code_point(uint32_t code_point) {
  char bytes[4];
  const uint8_t length = Zvutil_Utf8_Encode(code_point, bytes, sizeof bytes);
  for (uint8_t i = 0; i < length; ++i) emit_byte(bytes[i]);
}

// A numeric reference without digits still has value 0 here, which resolves to the replacement
// character. The name buffer is not terminated, so its length goes along.
void MarkupTokenizer::emit_entity() {
  if (m_entity_radix == 0) {
    emit_code_point(named_entity_code_point(
        {m_entity_name.data(), static_cast<size_t>(m_entity_name_length)}));
  } else {
    emit_code_point(numeric_entity_code_point(m_entity_value));
  }
}

void MarkupTokenizer::run(Act act, char c) {
  switch (act) {
    case Act::None: return;
    case Act::OpenTag:
      if (!push(State::TagStart)) return;
      // At '<' it is not yet known whether a start tag, an end tag or a comment follows, so
      // tag_begin must not assume that an element will come. The tag counts as Open until a '/'
      // says otherwise.
      m_tag_end = TagEnd::Open;
      reset_collect();
      m_actions.tag_begin();
      return;
    case Act::ContentEntity: begin_entity(Mode::Content); return;
    case Act::AttributeEntity: begin_entity(Mode::Attribute); return;
    case Act::TextChar: m_actions.text_char(c); return;
    case Act::Collect: collect(c); return;
    case Act::PushComment: static_cast<void>(push(State::CommentOpen)); return;
    case Act::MarkupError:
      // The report asks the actions for the element's id, so it comes before drop_element. The
      // depth stays as it is, because the StartTag act never ran for this tag.
      static_cast<void>(report(kplix_invalid, "Bad SVGML", collected()));
      m_actions.drop_element();
      reset_collect();
      return;
    case Act::TagNameDone:
      m_actions.tag_name_done(collected());
      reset_collect();
      return;
    case Act::TagNameDoneSelfClose:
      // The name goes first, since the actions need the element before they are told that its tag
      // is complete.
      run(Act::TagNameDone, c);
      run(Act::SelfClose, c);
      return;
    case Act::TagNameDoneStartTag:
      run(Act::TagNameDone, c);
      run(Act::StartTag, c);
      return;
    case Act::SelfClose: m_tag_end = TagEnd::SelfClosed; return;
    case Act::StartTag:
      // A self-closed tag gets no end tag, so only an open one counts; each EndTag act takes one
      // off again.
      if (m_tag_end == TagEnd::Open) ++m_depth;
      m_actions.start_tag_done(m_tag_end);
      return;
    case Act::AttributeNameDone:
      m_actions.attribute_name_done(collected());
      reset_collect();
      return;
    case Act::AttributeValueDone:
      m_actions.attribute_value_done(collected());
      reset_collect();
      return;
    case Act::AttributeValueDoneRuleEnd:
      run(Act::AttributeValueDone, c);
      run(Act::RuleEnd, c);
      return;
    case Act::EndTag:
      // A stray end tag at depth 0 must not push the count below zero, but the actions still hear
      // of it.
      if (m_depth > 0) --m_depth;
      m_actions.end_tag(collected());
      reset_collect();
      return;
    case Act::EntityNameChar:
      if (m_entity_name_length < entity_name_size) m_entity_name[m_entity_name_length++] = c;
      return;
    // '#' assumes decimal and a following 'x' changes that to 16: "&#65;" gives 6 * 10 + 5 = 65,
    // and "&#x41;" gives 4 * 16 + 1 = 65.
    case Act::EntityDecimal: m_entity_radix = 10; return;
    case Act::EntityHex: m_entity_radix = 16; return;
    case Act::EntityDigit:
      m_entity_value = accumulate_entity_digit(m_entity_value, m_entity_radix, digit_value(c));
      return;
    case Act::EntityAmpersand: emit_byte('&'); return;
    case Act::EntityAmpersandAndChar:
      emit_byte('&');
      emit_byte(c);
      return;
    case Act::EntityEmit: emit_entity(); return;
    case Act::RuleBegin:
      m_actions.rule_begin(collected());
      reset_collect();
      return;
    case Act::RuleEnd:
      m_actions.rule_end();
      reset_collect();
      return;
  }
}

// Starts reading another source from within an action. The mark holds the stack index, line, floor
// and base for end_include; depth, first error and the collect buffer are shared with the included
// text. When the stack is full it returns false and only the mark has been written.
bool MarkupTokenizer::begin_include(MarkupSource source, IncludeMark* mark) {
  *mark = {m_stack_index, m_line, m_floor, static_cast<uint8_t>(m_base)};
  const State base = source == MarkupSource::View ? State::Content : State::RuleGap;
  if (!push(base)) return false;
  m_floor = m_stack_index;
  m_base = base;
  m_line = 1;
  return true;
}

void MarkupTokenizer::end_include(const IncludeMark& mark) {
  // Setting the index back also discards states that the included text left unfinished, such as a
  // tag without its '>'.
  m_stack_index = mark.index;
  m_line = mark.line;
  m_floor = mark.floor;
  m_base = static_cast<State>(mark.floor_state);
}

int MarkupTokenizer::report(int code, const char* message, std::string_view text) {
  if (m_first_error == 0 && code != 0) m_first_error = code;
  m_actions.reported(code);
  char terminated[collect_size];
  // An open element's name comes from the actions and may exceed the buffer, so it is cut to leave
  // room for the terminator.
  const size_t length = text.size() < sizeof terminated ? text.size() : sizeof terminated - 1;
  if (length != 0) std::memcpy(terminated, text.data(), length);
  terminated[length] = '\0';
  return glue_report_error(m_file, m_line, code, message, terminated, m_actions.element_id());
}

int MarkupTokenizer::end_document() {
  // The name is asked for again after each close, so close_innermost has to make progress or this
  // never ends. Unclosed elements are reported but do not by themselves change the result.
  for (const char* name = m_actions.innermost_open_name(); name != nullptr;
       name = m_actions.innermost_open_name()) {
    static_cast<void>(report(kplix_invalid, "Unclosed element", name));
    m_actions.close_innermost();
    if (m_depth > 0) --m_depth;
  }
  // The depth is counted here while the open elements are tracked by the actions; a remainder
  // means the two disagree, as when depth 2 meets one open element and 1 is left.
  if (m_depth != 0) return glue_error(kplix_bad_address);
  return kplix_ok;
}

}  // namespace zv::plix
