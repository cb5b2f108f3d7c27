#pragma once
// A context with a loop record and views read from markup, whose handlers write one log: widget
// handlers ("push-button" built in, "my-widget" and "other-widget" registered), the
// application handler ("app"), the event hook ("hook") and stand-ins for the input
// processing, the animation engine and the view stack's unload request. A handler can be told
// to react to an event by sending or posting another, so a case is a list of reactions and the
// log it must produce.

#include <gtest/gtest.h>

#include <array>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "support/plix/model_fixture.h"
#include "plix/dispatch/dispatch_hooks.h"
#include "plix/dispatch/event_dispatch.h"
#include "plix/dispatch/plix_loop.h"
#include "plix/dispatch/widget_types.h"
#include "plix/model/tree_queries.h"
#include "plix/svgml/svgml_parser.h"

namespace zv::plix::test {

enum class Act { Send, Post };

// When `who` handles `on_code` (at element `at`, any element when null), it sends or posts
// `code` from its element to `target` (an id, "APP" for -2, "SYSTEM" for -1).
struct Reaction {
  const char* who;
  int32_t on_code;
  const char* at;
  Act act;
  const char* target;
  int32_t code;
};

class DispatchTest : public ModelTest {
 public:
  uint32_t handle_count() const override { return 64; }

  void SetUp() override {
    ModelTest::SetUp();
    loop = std::make_unique<PlixLoop>();
    *loop = PlixLoop{};
    loop->context = context;
    ASSERT_EQ(context_set_loop(context, loop.get()), 0);
    s_current = this;
    builtins.fill(nullptr);
    builtins[static_cast<size_t>(builtin_widget_index("push-button"))] = &widget<0>;
    DispatchHooks h{};
    h.builtin_handlers = builtins.data();
    h.deliver_input = [](svgml* v, ElementOffset element, uint32_t, uint32_t, int32_t code,
                         intptr_t, intptr_t, void*, int) -> int {
      s_current->log.push_back("input:" + std::to_string(code) + "@" + s_current->name(v, element));
      return 0;
    };
    h.trigger_animations = [](svgml* v, ElementOffset element, int64_t, int32_t code,
                              uint32_t) -> int {
      s_current->log.push_back("animate:" + std::to_string(code) + "@" +
                               s_current->name(v, element));
      return 0;
    };
    h.request_unload_view = [](svgml* v, uint32_t flags) -> int {
      s_current->log.push_back("unload:" + std::string(v->mem->path) + "/" +
                               std::to_string(flags));
      return 0;
    };
    set_dispatch_hooks(h);
  }

  void TearDown() override {
    set_dispatch_hooks(DispatchHooks{});
    s_current = nullptr;
    static_cast<void>(context_set_loop(context, nullptr));
    ModelTest::TearDown();
  }

  // A view read from markup, taking input, on the stack above the views read before it.
  svgml* read(const std::string& markup, const char* path = "/views/test.gui") {
    svgml* v = make_view(0, path);
    if (v == nullptr) return nullptr;
    v->state &= ~view_mutable;
    EXPECT_EQ(parse_svgml_begin(v), 0);
    EXPECT_EQ(parse_svgml_text(v, static_cast<int32_t>(markup.size()), markup.data()), 0);
    EXPECT_EQ(parse_svgml_end_document(v), 0);
    EXPECT_EQ(parse_svgml_free(v), 0);
    v->state |= view_takes_input;
    v->mem->user_data = this;
    v->mem->handler = reinterpret_cast<PlixViewFunction>(&app_handler);
    if (v != context->view_list) {
      svgml* top = context->view_list;
      while (top->up != nullptr) top = top->up;
      top->up = v;
      v->down = top;
    }
    return v;
  }

  ElementOffset at(svgml* v, const char* id) {
    if (std::string(id) == "APP") return application_endpoint;
    if (std::string(id) == "SYSTEM") return system_endpoint;
    if (std::string(id) == "NONE") return no_element;
    if (std::string(id) == "ROOT") return v->first;
    const ElementOffset offset = find_element(v, 0, 0, 0, 0, id);
    EXPECT_NE(offset, no_element) << id;
    return offset;
  }

  std::string name(svgml* v, ElementOffset offset) {
    if (offset == application_endpoint) return "APP";
    if (offset == system_endpoint) return "SYSTEM";
    if (offset == no_element) return "NONE";
    const char* id = element_id_string(v, offset);
    return id != nullptr && id[0] != '\0' ? id : "?";
  }

  int send(svgml* v, const char* source, const char* target, int32_t code,
           int32_t length = 0, int32_t argument = 0) {
    return send_event(v, at(v, source), at(v, target), 0, 0, code, length, argument, nullptr);
  }

  // Logs "+who:code@element", runs the reactions that match, logs "-who:code".
  int handle(const std::string& who, svgml* v, ElementOffset element, int32_t code) {
    log.push_back("+" + who + ":" + std::to_string(code) + "@" + name(v, element));
    int result = 0;
    for (const Reaction& r : reactions) {
      if (who != r.who || code != r.on_code) continue;
      if (r.at != nullptr && name(v, element) != r.at) continue;
      const ElementOffset from = element == application_endpoint ? system_endpoint : element;
      const int status = r.act == Act::Send
                             ? send_event(v, from, at(v, r.target), 0, 0, r.code, 0, 0, nullptr)
                             : post_event(v, from, at(v, r.target), 0, 0, r.code, 0, 0, nullptr);
      statuses.push_back(status);
    }
    if (on_handle) result = on_handle(who, v, element, code);
    log.push_back("-" + who + ":" + std::to_string(code));
    return result;
  }

  template <int N>
  static int widget(svgml* v, ElementOffset, ElementOffset element, uint32_t, uint32_t,
                    int32_t code, intptr_t, intptr_t, void*) {
    static constexpr std::array<const char*, 3> names = {"push-button", "my-widget",
                                                         "other-widget"};
    return s_current->handle(names[N], v, element, code);
  }

  static int app_handler(svgml* v, ElementOffset element, void* user_data, uint32_t, uint32_t,
                         int32_t code, intptr_t, intptr_t, void*) {
    auto* self = static_cast<DispatchTest*>(user_data);
    self->app_elements.push_back(element);
    return self->handle("app", v, element, code);
  }

  std::unique_ptr<PlixLoop> loop;
  std::array<WidgetHandler, builtin_widget_count> builtins{};
  std::vector<Reaction> reactions;
  std::vector<std::string> log;
  std::vector<int> statuses;
  std::vector<ElementOffset> app_elements;
  std::function<int(const std::string&, svgml*, ElementOffset, int32_t)> on_handle;

  static inline DispatchTest* s_current = nullptr;
};

}  // namespace zv::plix::test
