/*
 * Runs GTK windows with WebKit views on one loop thread and connects their pages to the program's
 * commands. Public calls go through Impl::sync, which runs a closure on that thread, or through
 * post_later, which queues work for a later turn of the loop. A page's message enters at
 * on_script_message, goes to the route, and comes back through deliver if the same document is
 * still loaded. Pages are answered from embedded assets by serve_asset, so the context and the
 * route have to be set before the first window opens. Tray items are made first, and create_icon
 * then joins them into one menu. The process ends when the last window is gone or an exit is
 * requested.
 */
#include "platform/linux/desktop/desktop_host.hpp"

#include <gtk/gtk.h>
#include <libayatana-appindicator/app-indicator.h>
#include <libsoup/soup.h>
#include <sys/stat.h>
#include <webkit2/webkit2.h>

#include <fstream>
#include <future>
#include <map>

#include "common/process_exit.hpp"
#include "common/window_fit.hpp"
#include "platform/bridge_script.hpp"
#include "platform/linux/desktop/main_loop.hpp"
#include "platform/linux/single_instance.hpp"

namespace ardun::platform::linux_desktop {

namespace {

// Exact match on the label, read once in open_window and kept in View::bridge. A new window that
// should call commands or receive events has to be named here, or its page gets neither the script
// nor the message handler.
bool bridge_allowed(const std::string& label) { return label == "main" || label == "quick-add"; }

std::string window_missing(const std::string& label) { return "window not found: " + label; }

// Searching backwards from position 0 can match only at index 0, so the rest of the string is not
// scanned.
bool starts_with(const std::string& s, const char* prefix) { return s.rfind(prefix, 0) == 0; }

bool is_web_address(const std::string& uri) { return starts_with(uri, "https://") || starts_with(uri, "http://"); }

// The null context is GLib's default one, which gtk_main serves. GLib calls the function directly
// when the calling thread already owns that context, so work that must wait until the current
// handler has returned goes through post_later instead. The Posted object belongs to GLib from
// here and is freed by delete_posted.
void post(std::function<void()> fn, int priority = G_PRIORITY_DEFAULT) {
  g_main_context_invoke_full(nullptr, priority, run_posted, new Posted{std::move(fn)}, delete_posted);
}

}  // namespace

// One open window and its page. Its address is the user data of the window's signal handlers, so
// the record cannot be copied and has to outlive those connections.
struct View {
  DesktopHost::Impl* impl = nullptr;
  std::string label;
  GtkWidget* window = nullptr;
  WebKitWebView* web = nullptr;
  WebKitUserContentManager* content = nullptr;
  // Fixed when the window opens. It gates events going to the page as well as messages coming from
  // it.
  bool bridge = false;
  // Last state reported by the window manager, kept so that on_window_state can tell a real change
  // from a repeated event.
  bool iconified = false;
  // Last size seen by on_configure. Starting at 0 by 0 makes the first real size count as a
  // change.
  int width = 0, height = 0;
  std::uint64_t page = 0;  // raised at every new document, so late replies are dropped
  // Listener count for each event name, as reported by the current document. The close request is
  // the one name whose count is read here; other events are sent whatever the count.
  std::map<std::string, int> listening;

  View() = default;
  View(const View&) = delete;
  View& operator=(const View&) = delete;
  ~View() {
    // The record holds its own reference to the content manager, separate from the web view's, so
    // handlers can still be disconnected from it while the window is being destroyed.
    if (content) g_object_unref(content);
  }
};

// The widget pointer carries a reference taken at creation and released in the host's destructor,
// so the item stays valid whether or not a menu contains it.
struct TrayItem {
  std::string id;
  GtkWidget* widget = nullptr;
  bool separator = false;
};

// State shared by the host's methods and the C callbacks. Closures and GTK callbacks keep its
// plain address, which stays the same when the owning pointer moves from create into the host.
struct DesktopHost::Impl {
  GeneratedContext context;
  Opener* opener = nullptr;
  std::thread::id loop_thread;
  WebKitWebContext* web_context = nullptr;
  // Keyed by label, so a label names one open window at a time. An empty map is the signal to end
  // the process.
  std::map<std::string, std::unique_ptr<View>> views;
  BridgeRoute route;
  EventHandler window_events;
  std::function<void(const std::string&)> page_loaded;
  std::map<TrayItemHandle, TrayItem> items;
  // Handles count up from 1 and are not reused.
  TrayItemHandle next_item = 1;
  AppIndicator* indicator = nullptr;
  GtkWidget* tray_menu = nullptr;
  TrayIconRequest tray;

  bool on_loop() const { return std::this_thread::get_id() == loop_thread; }

  // The closures passed in capture their caller's locals by reference, which works only because
  // this returns after the closure has run. It hands back whatever the closure returns.
  template <class F>
  auto sync(F&& f) -> decltype(f()) {
    return call_on_loop(loop_thread, [](std::function<void()> fn) { post(std::move(fn)); }, std::forward<F>(f));
  }

  View* find(const std::string& label) {
    auto it = views.find(label);
    return it == views.end() ? nullptr : it->second.get();
  }

  // Belongs on the loop thread, as it touches the web view. The script's length is passed
  // explicitly, and with no callback given the outcome of the evaluation is not reported to
  // anyone.
  void deliver(View* v, const std::string& message_json) {
    std::string script = bridge_delivery_script(message_json);
    webkit_web_view_evaluate_javascript(v->web, script.c_str(), static_cast<gssize>(script.size()), nullptr, nullptr,
                                        nullptr, nullptr, nullptr);
  }

  // Minimising and restoring are reported as resized too, since both signal handlers come through
  // here.
  void notify_window(const std::string& label) {
    if (!window_events) return;
    // Handler and label are copied, so the queued call needs neither the View nor the handler that
    // is set by the time it runs. Queuing also keeps the handler out of the GTK signal in
    // progress.
    auto handler = window_events;
    post_later([handler, label] { handler(label, WindowEvent::resized); });
  }
};

// ---- the own scheme ----

static void finish_with(WebKitURISchemeRequest* request, guint status, const char* mime, GBytes* body,
                        const std::string& csp) {
  // The stream and the response each hold what they need of the body, so this function drops its
  // own references at the end and the caller drops its reference to the bytes.
  GInputStream* stream = g_memory_input_stream_new_from_bytes(body);
  WebKitURISchemeResponse* response = webkit_uri_scheme_response_new(stream, static_cast<gint64>(g_bytes_get_size(body)));
  webkit_uri_scheme_response_set_status(response, status, nullptr);
  webkit_uri_scheme_response_set_content_type(response, mime);
  SoupMessageHeaders* headers = soup_message_headers_new(SOUP_MESSAGE_HEADERS_RESPONSE);
  // The policy goes on error answers as well as on assets. It comes from the context, so a page
  // served before set_context would carry whatever the empty context holds.
  soup_message_headers_append(headers, "Content-Security-Policy", csp.c_str());
  soup_message_headers_append(headers, "Cache-Control", "no-store");
  webkit_uri_scheme_response_set_http_headers(response, headers);  // takes the headers
  webkit_uri_scheme_request_finish_with_response(request, response);
  g_object_unref(response);
  g_object_unref(stream);
}

static void serve_asset(WebKitURISchemeRequest* request, gpointer data) {
  auto* impl = static_cast<DesktopHost::Impl*>(data);
  std::string uri = webkit_uri_scheme_request_get_uri(request);
  std::string prefix = std::string(kAppOrigin) + "/";
  std::string path;
  if (starts_with(uri, prefix.c_str())) {
    // The prefix is 18 characters long, and cutting at 17 keeps its final slash as the start of
    // the path.
    path = uri.substr(prefix.size() - 1);
    // The query and fragment are cut before unescaping, so an escaped question mark stays in the
    // name: /a%3Fb?x gives /a%3Fb and then /a?b.
    path = path.substr(0, path.find_first_of("?#"));
    // GLib returns null for a malformed escape or an escaped zero byte. The path is then cleared,
    // which leads to the 404.
    if (char* unescaped = g_uri_unescape_string(path.c_str(), nullptr)) {
      path = unescaped;
      g_free(unescaped);
    } else {
      path.clear();
    }
    if (path == "/") path = "/index.html";
  }
  const EmbeddedAsset* asset = path.empty() ? nullptr : find_embedded_asset(impl->context.assets, path);
  if (asset) {
    auto content = decompress_asset(*asset);
    if (content.ok()) {
      // WebKit reads the body after this function has returned, so the text moves to the heap and
      // is deleted when the last reference to the bytes goes.
      std::string* owned = new std::string(std::move(*content));
      GBytes* body = g_bytes_new_with_free_func(owned->data(), owned->size(),
                                                [](gpointer p) { delete static_cast<std::string*>(p); }, owned);
      std::string mime(asset->mime);
      finish_with(request, 200, mime.c_str(), body, impl->context.content_security_policy);
      g_bytes_unref(body);
      return;
    }
  }
  static const char kNotFound[] = "not found";
  // The array is static, so it needs no free function. Its size less the terminating zero is 9
  // bytes.
  GBytes* body = g_bytes_new_static(kNotFound, sizeof kNotFound - 1);
  finish_with(request, 404, "text/plain", body, impl->context.content_security_policy);
  g_bytes_unref(body);
}

// ---- web view signals ----

static gboolean on_decide_policy(WebKitWebView*, WebKitPolicyDecision* decision, WebKitPolicyDecisionType type,
                                 gpointer data) {
  auto* v = static_cast<View*>(data);
  // FALSE leaves responses to WebKit's default handling. The cast below is valid only for the
  // navigation and new-window kinds.
  if (type == WEBKIT_POLICY_DECISION_TYPE_RESPONSE) return FALSE;
  auto* nav = WEBKIT_NAVIGATION_POLICY_DECISION(decision);
  WebKitNavigationAction* action = webkit_navigation_policy_decision_get_navigation_action(nav);
  std::string uri = webkit_uri_request_get_uri(webkit_navigation_action_get_request(action));
  std::string own = std::string(kAppOrigin) + "/";
  // A new-window request does not take this branch even for an own page, so a link that asks for
  // another window opens none.
  if (type == WEBKIT_POLICY_DECISION_TYPE_NAVIGATION_ACTION && starts_with(uri, own.c_str())) {
    webkit_policy_decision_use(decision);
    return TRUE;
  }
  // Everything else stays out of the application's windows; web addresses the user
  // follows go to the browser.
  if (is_web_address(uri) && webkit_navigation_action_is_user_gesture(action) && v->impl->opener)
    (void)v->impl->opener->open_url(uri);
  webkit_policy_decision_ignore(decision);
  return TRUE;
}

// Returning null tells WebKit that no view was made for the request, so a page cannot get a window
// outside open_window.
static GtkWidget* on_create(WebKitWebView*, WebKitNavigationAction*, gpointer) { return nullptr; }

static void on_load_changed(WebKitWebView*, WebKitLoadEvent event, gpointer data) {
  auto* v = static_cast<View*>(data);
  if (event == WEBKIT_LOAD_COMMITTED) {
    // Committed is the point where the new document replaces the old one. A call made on page 3
    // and answered after page 4 commits finds the numbers unequal and is dropped.
    ++v->page;
    // The old document's listeners went with it. Without the reset, a stale count would make
    // on_delete hold the window open for a page that no longer listens.
    v->listening.clear();
  } else if (event == WEBKIT_LOAD_FINISHED && v->impl->page_loaded) {
    v->impl->page_loaded(v->label);
  }
}

namespace {
// Sends a command's progress messages to the page that opened the channel. It remembers the label
// and page number rather than the View, so it may outlive the window.
class ViewChannel : public Channel {
 public:
  ViewChannel(DesktopHost::Impl* impl, std::string label, std::uint64_t page, std::uint64_t id)
      : impl_(impl), label_(std::move(label)), page_(page), id_(id) {}
  // The text is built on the calling thread and the window is looked up later on the loop. The
  // result is success even when the page has gone by then, so a sender cannot use it to detect a
  // closed window.
  Status send(const OrderedJson& message) override {
    OrderedJson out{{"kind", "channel"}, {"id", id_}, {"message", message}};
    // The replace handler swaps invalid UTF-8 for a replacement character, where the default would
    // throw.
    std::string json = out.dump(-1, ' ', false, OrderedJson::error_handler_t::replace);
    post_later([impl = impl_, label = label_, page = page_, json] {
      View* target = impl->find(label);
      if (target && target->page == page) impl->deliver(target, json);
    });
    return {};
  }

 private:
  DesktopHost::Impl* impl_;
  std::string label_;
  std::uint64_t page_;
  std::uint64_t id_;
};
}  // namespace

// Takes three kinds of message: listen and unlisten, which only change counts, and invoke, which
// runs a command. A malformed message is dropped without an answer, since without a valid id there
// is no call to reply to.
static void on_script_message(WebKitUserContentManager*, WebKitJavascriptResult* result, gpointer data) {
  auto* v = static_cast<View*>(data);
  DesktopHost::Impl* impl = v->impl;
  const char* current = webkit_web_view_get_uri(v->web);
  std::string own = std::string(kAppOrigin) + "/";
  // Tested for each message, because the view's address can change after the handler was
  // registered.
  if (!current || !starts_with(current, own.c_str())) return;  // only the application's own pages
  JSCValue* value = webkit_javascript_result_get_js_value(result);
  if (!jsc_value_is_string(value)) return;
  char* text = jsc_value_to_string(value);
  // With exceptions turned off, bad JSON yields a discarded value, which then fails the object
  // test.
  Json m = Json::parse(text ? text : "", nullptr, false);
  g_free(text);
  if (!m.is_object() || !m.contains("kind") || !m["kind"].is_string()) return;
  std::string kind = m["kind"];
  if (kind == "listen" || kind == "unlisten") {
    if (!m.contains("name") || !m["name"].is_string()) return;
    int& n = v->listening[m["name"].get<std::string>()];
    // Counts let several listeners share a name: two listens and one unlisten leave 1. An unlisten
    // at 0 stays at 0, so a surplus one cannot cancel a later listen.
    n = kind == "listen" ? n + 1 : std::max(0, n - 1);
    return;
  }
  // The id must be a non-negative integer, so -1, 1.5 and a string are all refused.
  if (kind != "invoke" || !m.contains("id") || !m["id"].is_number_unsigned() || !m.contains("cmd") ||
      !m["cmd"].is_string())
    return;
  std::uint64_t id = m["id"];
  std::string command = m["cmd"];
  std::string label = v->label;
  std::uint64_t page = v->page;
  // The View is looked up again when the reply is delivered, because a command may finish after
  // its window has closed. Delivery is queued, so a route may answer before it returns.
  BridgeReply reply = [impl, label, page, id](Result<OrderedJson> answer) {
    std::string json = bridge_reply_message(id, answer);
    post_later([impl, label, page, json = std::move(json)] {
      View* target = impl->find(label);
      if (target && target->page == page) impl->deliver(target, json);
    });
  };
  // Refused before the arguments are copied: a copy recurses once per level.
  if (json_nesting_reaches(m)) return reply(Error{"invalid invocation: recursion limit exceeded"});
  // A call without arguments reaches the route as an empty object, not as null.
  Json args = m.contains("args") ? m["args"] : Json::object();
  // Channel messages take the reply's road, so they reach only the page that made them.
  ChannelOpener open_channel = [impl, label, page](std::uint64_t channel) -> std::shared_ptr<Channel> {
    return std::make_shared<ViewChannel>(impl, label, page, channel);
  };
  // Without a route the page still gets an error, so its call does not wait for ever.
  if (!impl->route) return reply(Error{"command " + command + " not found"});
  impl->route(label, command, std::move(args), std::move(reply), std::move(open_channel));
}

// ---- window signals ----

static gboolean on_window_state(GtkWidget*, GdkEventWindowState* event, gpointer data) {
  auto* v = static_cast<View*>(data);
  bool iconified = (event->new_window_state & GDK_WINDOW_STATE_ICONIFIED) != 0;
  // The signal also fires for other states, such as focus or maximising, which must not count as a
  // change here.
  if (iconified != v->iconified) {
    v->iconified = iconified;
    v->impl->notify_window(v->label);
  }
  return FALSE;
}

static gboolean on_configure(GtkWidget*, GdkEventConfigure* event, gpointer data) {
  auto* v = static_cast<View*>(data);
  // Configure events arrive for moves as well, so the size is compared before anyone is told.
  if (event->width != v->width || event->height != v->height) {
    v->width = event->width;
    v->height = event->height;
    v->impl->notify_window(v->label);
  }
  return FALSE;
}

// TRUE keeps the window open and leaves the next step to the page; FALSE lets GTK destroy it,
// which leads to on_destroy. A page without the bridge or without a listener therefore closes at
// once.
static gboolean on_delete(GtkWidget*, GdkEvent*, gpointer data) {
  auto* v = static_cast<View*>(data);
  // A page that listens for the close request decides itself (hide to the tray or exit).
  auto it = v->listening.find("ardun://close-requested");
  if (v->bridge && it != v->listening.end() && it->second > 0) {
    OrderedJson message{{"kind", "event"}, {"name", "ardun://close-requested"}, {"payload", nullptr}};
    v->impl->deliver(v, message.dump());
    return TRUE;
  }
  return FALSE;
}

// Reached directly when GTK closes the window, and from close_window's queued destroy. Only the
// first case still has its record in the map.
static void on_destroy(GtkWidget*, gpointer data) {
  auto* v = static_cast<View*>(data);
  DesktopHost::Impl* impl = v->impl;
  g_signal_handlers_disconnect_by_data(v->content, v);
  g_signal_handlers_disconnect_by_data(v->web, v);
  // The label is free at once, so the window can be opened again; the record itself goes
  // after the signal handlers that may still reach it.
  auto it = impl->views.find(v->label);
  // After close_window the label may be missing or already belong to a new window. Comparing the
  // record, not just the label, leaves that new window alone.
  if (it == impl->views.end() || it->second.get() != v) return;
  std::shared_ptr<View> record(std::move(it->second));
  impl->views.erase(it);
  // The closure holds the record until it has run. The emptiness test also waits for that turn, so
  // a window opened in the meantime keeps the process running.
  post_later([impl, record] {
    if (impl->views.empty()) exit_process(0);
  });
}

// ---- the host ----

// The work area (the screen less panels and docks) of the monitor a new window opens on.
static WindowSize primary_work_area() {
  GdkDisplay* display = gdk_display_get_default();
  if (!display) return {};
  GdkMonitor* monitor = gdk_display_get_primary_monitor(display);
  // Some displays, Wayland ones among them, name no primary monitor, so the first one stands in.
  if (!monitor && gdk_display_get_n_monitors(display) > 0) monitor = gdk_display_get_monitor(display, 0);
  if (!monitor) return {};
  GdkRectangle area{};
  gdk_monitor_get_workarea(monitor, &area);
  return {area.width, area.height};
}

// The window icon of every window; an image the loaders cannot read leaves the default.
static void set_default_icon(const AppIcon& icon) {
  GdkPixbufLoader* loader = gdk_pixbuf_loader_new();
  const auto* bytes = reinterpret_cast<const guchar*>(icon.svg.data());
  if (gdk_pixbuf_loader_write(loader, bytes, icon.svg.size(), nullptr) && gdk_pixbuf_loader_close(loader, nullptr)) {
    if (GdkPixbuf* pixbuf = gdk_pixbuf_loader_get_pixbuf(loader)) gtk_window_set_default_icon(pixbuf);
  } else {
    // A loader has to be closed before its last reference goes, so the failed path closes it too.
    // The pixbuf above belongs to the loader and is not released here.
    gdk_pixbuf_loader_close(loader, nullptr);
  }
  g_object_unref(loader);
}

DesktopHost::DesktopHost(std::unique_ptr<Impl> impl) : impl_(std::move(impl)) {}

Result<std::unique_ptr<DesktopHost>> DesktopHost::create(Opener* opener, const std::string& app_id) {
  // Both halves of WM_CLASS (and the Wayland app id) equal the entry's name. The name goes
  // in before GTK starts; the class after, since GTK's start sets a capitalised one.
  if (!app_id.empty()) g_set_prgname(app_id.c_str());
  // This variant returns false where plain gtk_init would end the process, so a missing display
  // becomes an ordinary error.
  if (!gtk_init_check(nullptr, nullptr)) return err("cannot open the display");
  if (!app_id.empty()) gdk_set_program_class(app_id.c_str());
  auto impl = std::make_unique<Impl>();
  impl->opener = opener;
  // The thread that calls create becomes the loop thread, so it is also the one that has to call
  // run_loop.
  impl->loop_thread = std::this_thread::get_id();
  // An ephemeral context keeps cookies, storage and cache in memory only, so nothing a page stores
  // survives the process.
  impl->web_context = webkit_web_context_new_ephemeral();
  Impl* raw = impl.get();
  webkit_web_context_register_uri_scheme(impl->web_context, kAppScheme, serve_asset, raw, nullptr);
  WebKitSecurityManager* security = webkit_web_context_get_security_manager(impl->web_context);
  // Pages on the own scheme then count as a secure context, which some web APIs require; the next
  // call lets cross-origin requests to the scheme follow CORS rules.
  webkit_security_manager_register_uri_scheme_as_secure(security, kAppScheme);
  webkit_security_manager_register_uri_scheme_as_cors_enabled(security, kAppScheme);
  return std::unique_ptr<DesktopHost>(new DesktopHost(std::move(impl)));
}

void DesktopHost::set_context(const GeneratedContext& context) {
  impl_->sync([&] {
    impl_->context = context;
    if (!context.icon.svg.empty()) set_default_icon(context.icon);
  });
}

void DesktopHost::set_route(BridgeRoute route) {
  impl_->sync([&] { impl_->route = std::move(route); });
}

void DesktopHost::set_page_loaded_handler(std::function<void(const std::string&)> handler) {
  impl_->sync([&] { impl_->page_loaded = std::move(handler); });
}

// The label checks come before any widget is made, so a refusal leaves nothing to undo. Success
// means the load has started; its end is reported through the page-loaded handler.
Status DesktopHost::open_window(const WindowConfig& config, bool visible) {
  return impl_->sync([&]() -> Status {
    Impl* impl = impl_.get();
    if (config.label.empty()) return err("a window needs a label");
    if (impl->find(config.label)) return err("a window with the label `" + config.label + "` already exists");
    auto view = std::make_unique<View>();
    View* v = view.get();
    v->impl = impl;
    v->label = config.label;
    v->bridge = bridge_allowed(config.label);
    v->content = webkit_user_content_manager_new();
    if (v->bridge) {
      // Injected at document start, so the page's own scripts already find the bridge, and in the
      // top frame only, so embedded frames do not get it.
      WebKitUserScript* script = webkit_user_script_new(kBridgeScript.c_str(), WEBKIT_USER_CONTENT_INJECT_TOP_FRAME,
                                                        WEBKIT_USER_SCRIPT_INJECT_AT_DOCUMENT_START, nullptr, nullptr);
      webkit_user_content_manager_add_script(v->content, script);
      webkit_user_script_unref(script);
      // Connected before the handler is registered, so no message can arrive without a receiver.
      g_signal_connect(v->content, "script-message-received::ardun", G_CALLBACK(on_script_message), v);
      webkit_user_content_manager_register_script_message_handler(v->content, "ardun");
    }
    v->web = WEBKIT_WEB_VIEW(g_object_new(WEBKIT_TYPE_WEB_VIEW, "web-context", impl->web_context,
                                          "user-content-manager", v->content, nullptr));
    WebKitSettings* settings = webkit_web_view_get_settings(v->web);
    // The pages are lists and forms: drawn without the GPU they look the same, and the
    // GL stack (a software one where the display has no GPU) costs each process its
    // own hundred-odd MiB.
    webkit_settings_set_hardware_acceleration_policy(settings, WEBKIT_HARDWARE_ACCELERATION_POLICY_NEVER);
    webkit_settings_set_javascript_can_open_windows_automatically(settings, FALSE);
    webkit_settings_set_enable_developer_extras(settings, FALSE);
    g_signal_connect(v->web, "decide-policy", G_CALLBACK(on_decide_policy), v);
    g_signal_connect(v->web, "create", G_CALLBACK(on_create), v);
    g_signal_connect(v->web, "load-changed", G_CALLBACK(on_load_changed), v);

    v->window = gtk_window_new(GTK_WINDOW_TOPLEVEL);
    gtk_window_set_title(GTK_WINDOW(v->window), config.title.c_str());
    // Both sides have to be positive; a config with only a width keeps GTK's own default size. The
    // minimum below follows the same rule.
    if (config.width > 0 && config.height > 0) {
      WindowSize size = fit_window_size({config.width, config.height}, {config.min_width, config.min_height},
                                        primary_work_area());
      gtk_window_set_default_size(GTK_WINDOW(v->window), size.width, size.height);
    }
    if (config.min_width > 0 && config.min_height > 0) {
      GdkGeometry hints{};
      hints.min_width = config.min_width;
      hints.min_height = config.min_height;
      gtk_window_set_geometry_hints(GTK_WINDOW(v->window), nullptr, &hints, GDK_HINT_MIN_SIZE);
    }
    gtk_container_add(GTK_CONTAINER(v->window), GTK_WIDGET(v->web));
    g_signal_connect(v->window, "window-state-event", G_CALLBACK(on_window_state), v);
    g_signal_connect(v->window, "configure-event", G_CALLBACK(on_configure), v);
    g_signal_connect(v->window, "delete-event", G_CALLBACK(on_delete), v);
    g_signal_connect(v->window, "destroy", G_CALLBACK(on_destroy), v);
    // The web view is marked shown even in a hidden window, so a later show of the window alone
    // reveals the page.
    gtk_widget_show(GTK_WIDGET(v->web));
    if (visible) gtk_widget_show(v->window);

    std::string url = config.url;
    while (!url.empty() && url.front() == '/') url.erase(0, 1);
    std::string address = std::string(kAppOrigin) + "/" + url;
    // Stored before the load starts, since replies and events find the window through this map.
    // The plain pointer stays valid, because only ownership moves.
    impl->views[config.label] = std::move(view);
    webkit_web_view_load_uri(v->web, address.c_str());
    return {};
  });
}

// Closes without asking the page, unlike a close through the window's frame. A page that closes
// its own window gets no reply, because its label is already gone when the reply looks for it.
Status DesktopHost::close_window(const std::string& label) {
  return impl_->sync([&]() -> Status {
    Impl* impl = impl_.get();
    auto it = impl->views.find(label);
    if (it == impl->views.end()) return err(window_missing(label));
    // The label is free at once. The window itself goes on a later turn of the loop: the
    // call may come from that window's own page, inside its web view's message handler.
    std::shared_ptr<View> record(std::move(it->second));
    impl->views.erase(it);
    gtk_widget_hide(record->window);
    // Two turns are used: the first destroys the window while the record still serves its signal
    // handlers, the second releases the record and ends the process if no window is left.
    post_later([impl, record] {
      gtk_widget_destroy(record->window);
      post_later([impl, record] {
        if (impl->views.empty()) exit_process(0);
      });
    });
    return {};
  });
}

Status DesktopHost::create_window(const WindowRequest& request) {
  WindowConfig config;
  config.label = request.label;
  config.url = request.url;
  config.title = request.title;
  config.width = request.width;
  config.height = request.height;
  return open_window(config, request.visible);
}

std::string DesktopHost::page_title(const std::string& label) {
  return impl_->sync([&]() -> std::string {
    View* v = impl_->find(label);
    // WebKit owns the title and returns null while there is none, so it is copied here and null
    // becomes an empty string.
    const char* title = v ? webkit_web_view_get_title(v->web) : nullptr;
    return title ? title : "";
  });
}

void DesktopHost::snapshot_png(const std::string& label, const std::string& path, std::function<void(Status)> done) {
  // The snapshot finishes after snapshot_png has returned, so path and callback travel in this
  // heap object instead of by reference.
  struct Job {
    std::string path;
    std::function<void(Status)> done;
  };
  impl_->sync([&] {
    View* v = impl_->find(label);
    // With no such window the callback runs at once, before snapshot_png returns; otherwise it
    // runs later from the loop.
    if (!v) return done(err(window_missing(label)));
    webkit_web_view_get_snapshot(
        v->web, WEBKIT_SNAPSHOT_REGION_VISIBLE, WEBKIT_SNAPSHOT_OPTIONS_NONE, nullptr,
        [](GObject* source, GAsyncResult* result, gpointer data) {
          // Takes the job back from the C callback's data pointer, so every return below frees it.
          std::unique_ptr<Job> job(static_cast<Job*>(data));
          GError* error = nullptr;
          cairo_surface_t* surface = webkit_web_view_get_snapshot_finish(WEBKIT_WEB_VIEW(source), result, &error);
          if (!surface) {
            std::string message = error ? error->message : "snapshot failed";
            if (error) g_error_free(error);
            return job->done(err(message));
          }
          cairo_status_t written = cairo_surface_write_to_png(surface, job->path.c_str());
          cairo_surface_destroy(surface);
          if (written != CAIRO_STATUS_SUCCESS) return job->done(err(cairo_status_to_string(written)));
          job->done({});
        },
        new Job{path, std::move(done)});
  });
}

void DesktopHost::run_loop() {
  gtk_main();
  // Leaving gtk_main also ends the process, which keeps the promise that this function does not
  // return.
  exit_process(0);
}

void DesktopHost::run_on_loop(const std::function<void()>& fn) { impl_->sync(fn); }

bool DesktopHost::exists(const std::string& label) {
  return impl_->sync([&] { return impl_->find(label) != nullptr; });
}

Result<bool> DesktopHost::is_visible(const std::string& label) {
  return impl_->sync([&]() -> Result<bool> {
    View* v = impl_->find(label);
    if (!v) return err(window_missing(label));
    // This is GTK's own flag: a window that is minimised or covered by others still counts as
    // visible.
    return gtk_widget_get_visible(v->window) != FALSE;
  });
}

Result<bool> DesktopHost::is_minimized(const std::string& label) {
  return impl_->sync([&]() -> Result<bool> {
    View* v = impl_->find(label);
    if (!v) return err(window_missing(label));
    // GTK 3 offers no direct query for this, so the answer is the state on_window_state last
    // recorded.
    return v->iconified;
  });
}

template <class F>
static Status on_window(DesktopHost::Impl* impl, const std::string& label, F&& f) {
  return impl->sync([&]() -> Status {
    View* v = impl->find(label);
    if (!v) return err(window_missing(label));
    f(v);
    return {};
  });
}

Status DesktopHost::set_skip_taskbar(const std::string& label, bool skip) {
  return on_window(impl_.get(), label, [skip](View* v) { gtk_window_set_skip_taskbar_hint(GTK_WINDOW(v->window), skip); });
}

Status DesktopHost::unminimize(const std::string& label) {
  return on_window(impl_.get(), label, [](View* v) {
    gtk_window_deiconify(GTK_WINDOW(v->window));
    // Set without waiting for the window manager, so is_minimized and is_foreground agree at once.
    // The state event that follows then finds no change and sends no notification.
    v->iconified = false;
  });
}

Status DesktopHost::show(const std::string& label) {
  return on_window(impl_.get(), label, [](View* v) { gtk_widget_show(v->window); });
}

Status DesktopHost::hide(const std::string& label) {
  return on_window(impl_.get(), label, [](View* v) { gtk_widget_hide(v->window); });
}

Status DesktopHost::set_focus(const std::string& label) {
  // Presenting also shows a hidden window and restores a minimised one, besides raising it.
  return on_window(impl_.get(), label, [](View* v) { gtk_window_present(GTK_WINDOW(v->window)); });
}

std::optional<AppIcon> DesktopHost::default_window_icon() {
  if (impl_->context.icon.svg.empty()) return std::nullopt;
  return impl_->context.icon;
}

void DesktopHost::set_event_handler(EventHandler handler) {
  impl_->sync([&] { impl_->window_events = std::move(handler); });
}

// ---- tray ----

Result<TrayItemHandle> DesktopHost::create_item(const std::string& id, const std::string& text) {
  return impl_->sync([&]() -> Result<TrayItemHandle> {
    GtkWidget* item = gtk_menu_item_new_with_label(text.c_str());
    if (!item) return err("cannot create the menu item " + id);
    // New widgets start with a floating reference that the first container would take over.
    // Claiming it here makes the host an owner, so the item lasts until teardown.
    g_object_ref_sink(item);
    TrayItemHandle h = impl_->next_item++;
    impl_->items[h] = TrayItem{id, item, false};
    return h;
  });
}

Result<TrayItemHandle> DesktopHost::create_separator() {
  return impl_->sync([&]() -> Result<TrayItemHandle> {
    GtkWidget* item = gtk_separator_menu_item_new();
    g_object_ref_sink(item);
    TrayItemHandle h = impl_->next_item++;
    // The flag keeps set_item_text away from separators and tells create_icon to connect no
    // handler.
    impl_->items[h] = TrayItem{"", item, true};
    return h;
  });
}

// Only checks that the handles are known. The GTK menu itself is built in create_icon from the
// list in its request.
Status DesktopHost::create_menu(const std::vector<TrayItemHandle>& items) {
  return impl_->sync([&]() -> Status {
    for (TrayItemHandle h : items)
      if (!impl_->items.count(h)) return err("unknown menu item");
    return {};
  });
}

// The user data is the menu item itself, which carries the host's address and its id. The
// destructor clears the address, so an activation after that does nothing.
static void on_tray_item(GtkMenuItem*, gpointer data) {
  auto* impl = static_cast<DesktopHost::Impl*>(g_object_get_data(G_OBJECT(data), "ardun-host"));
  const char* id = static_cast<const char*>(g_object_get_data(G_OBJECT(data), "ardun-item-id"));
  if (impl && id && impl->tray.on_menu) impl->tray.on_menu(id);
}

// The indicator service loads its image by name from a folder of this user. The folder
// is named canonically: the indicator compares it as text with the icon theme's paths.
static Result<std::filesystem::path> write_tray_icon(const AppIcon& icon) {
  std::filesystem::path base;
  if (auto runtime = xdg_runtime_dir(); runtime.ok()) base = *runtime / "com.korvanta.ardun";
  else base = std::filesystem::path(g_get_user_cache_dir()) / "com.korvanta.ardun";
  std::filesystem::path dir = base / "icons";
  std::error_code ec;
  std::filesystem::create_directories(dir, ec);
  if (ec) return err("cannot create " + dir.string() + ": " + ec.message());
  ::chmod(base.c_str(), 0700);
  std::filesystem::path file = dir / "ardun-tray.svg";
  std::ofstream out(file, std::ios::binary | std::ios::trunc);
  out << icon.svg;
  // Closing flushes the stream, so a full disk shows up in the test below rather than going
  // unnoticed.
  out.close();
  if (!out) return err("cannot write " + file.string());
  // Resolving needs an existing path, so it comes after the folder has been created.
  auto canonical = std::filesystem::canonical(dir, ec);
  if (ec) return err("cannot resolve " + dir.string() + ": " + ec.message());
  return canonical;
}

// Compares plain text, so another spelling of the same folder does not match. This is why the
// caller passes the canonical path.
static bool in_search_path(GtkIconTheme* theme, const std::string& dir) {
  gchar** paths = nullptr;
  gint count = 0;
  gtk_icon_theme_get_search_path(theme, &paths, &count);
  bool found = false;
  for (gint i = 0; i < count && !found; ++i) found = paths[i] && dir == paths[i];
  g_strfreev(paths);
  return found;
}

Status DesktopHost::create_icon(TrayIconRequest spec) {
  return impl_->sync([&]() -> Status {
    Impl* impl = impl_.get();
    if (impl->indicator) return err("the tray icon exists already");
    // Handles are checked before the file is written or the indicator made, so an unknown one
    // leaves nothing half built and the call can be repeated.
    for (TrayItemHandle h : spec.menu)
      if (!impl->items.count(h)) return err("unknown menu item");
    ARDUN_ASSIGN(auto icon_dir, write_tray_icon(spec.icon));
    // Without a tray host on the session bus the indicator falls back to a status icon,
    // which looks for its folder in the default icon theme's search path and, when the
    // folder is missing there, reads past the end of that list. With the folder already
    // in the list the lookup stops at it.
    GtkIconTheme* theme = gtk_icon_theme_get_default();
    if (!in_search_path(theme, icon_dir.string())) gtk_icon_theme_append_search_path(theme, icon_dir.c_str());

    std::string indicator_id = std::string("com.korvanta.ardun.") + spec.id;
    AppIndicator* indicator =
        app_indicator_new_with_path(indicator_id.c_str(), "ardun-tray", APP_INDICATOR_CATEGORY_APPLICATION_STATUS,
                                    icon_dir.c_str());
    if (!indicator) return err("cannot create the tray icon");
    // Our own reference: the menu lives as long as the host, whatever the indicator keeps.
    GtkWidget* menu = GTK_WIDGET(g_object_ref_sink(gtk_menu_new()));
    for (TrayItemHandle h : spec.menu) {
      const TrayItem& item = impl->items.at(h);
      GtkWidget* w = item.widget;
      if (!item.separator) {
        g_object_set_data(G_OBJECT(w), "ardun-host", impl);
        // The item gets its own copy of the id, which GLib frees with the widget or when the value
        // is replaced.
        g_object_set_data_full(G_OBJECT(w), "ardun-item-id", g_strdup(item.id.c_str()), g_free);
        g_signal_connect(w, "activate", G_CALLBACK(on_tray_item), w);
      }
      gtk_menu_shell_append(GTK_MENU_SHELL(menu), w);
      gtk_widget_show(w);
    }
    app_indicator_set_title(indicator, spec.tooltip.c_str());
    app_indicator_set_menu(indicator, GTK_MENU(menu));
    app_indicator_set_status(indicator, APP_INDICATOR_STATUS_ACTIVE);
    // Stored only once nothing more can fail, so a set indicator means a complete tray. The
    // request moves last, as its menu and tooltip are read above.
    impl->indicator = indicator;
    impl->tray_menu = menu;
    impl->tray = std::move(spec);
    return {};
  });
}

Status DesktopHost::set_item_text(TrayItemHandle item, const std::string& text) {
  return impl_->sync([&]() -> Status {
    auto it = impl_->items.find(item);
    if (it == impl_->items.end() || it->second.separator) return err("unknown menu item");
    gtk_menu_item_set_label(GTK_MENU_ITEM(it->second.widget), text.c_str());
    return {};
  });
}

// ---- events and exit ----

static std::string event_message(const std::string& name, const OrderedJson& payload) {
  OrderedJson message;
  message["kind"] = "event";
  message["name"] = name;
  message["payload"] = payload;
  return message.dump(-1, ' ', false, OrderedJson::error_handler_t::replace);
}

// Success means queued: a window that is missing or has no bridge when the work runs is skipped
// without an error.
Status DesktopHost::emit_to(const std::string& window, const std::string& name, const OrderedJson& payload) {
  std::string json = event_message(name, payload);
  Impl* impl = impl_.get();
  post_later([impl, window, json] {
    View* v = impl->find(window);
    if (v && v->bridge) impl->deliver(v, json);
  });
  return {};
}

Status DesktopHost::emit_all(const std::string& name, const OrderedJson& payload) {
  std::string json = event_message(name, payload);
  Impl* impl = impl_.get();
  post_later([impl, json] {
    // The windows are those open when the queued work runs, so one opened after the call but
    // before that turn is included.
    for (auto& [label, v] : impl->views)
      if (v->bridge) impl->deliver(v.get(), json);
  });
  return {};
}

bool DesktopHost::is_foreground(const std::string& window) {
  return impl_->sync([&] {
    View* v = impl_->find(window);
    // The minimised flag is tested as well because GTK's visible flag stays set for a minimised
    // window. An unknown label gives false.
    return v && gtk_widget_get_visible(v->window) && !v->iconified && gtk_window_is_active(GTK_WINDOW(v->window));
  });
}

// The caller gets control back before the process ends, so a command that asks for the exit can
// still queue its own reply.
void DesktopHost::request_exit(int code) {
  // Low priority: replies already queued reach their pages first.
  post_later([code] { exit_process(code); }, G_PRIORITY_LOW);
}

// ---- teardown ----

// The application's host lives until the process ends; a host that goes earlier (tests)
// first cuts every signal that would reach its records, then lets go of its objects.
// GTK is only touched on the loop thread.
DesktopHost::~DesktopHost() {
  Impl* impl = impl_.get();
  if (!impl || !impl->on_loop()) return;
  // The items go first, so that an activation during the teardown below cannot reach the host.
  for (auto& [handle, item] : impl->items) {
    g_signal_handlers_disconnect_by_func(item.widget, reinterpret_cast<gpointer>(on_tray_item), item.widget);
    g_object_set_data(G_OBJECT(item.widget), "ardun-host", nullptr);
  }
  if (impl->indicator) {
    app_indicator_set_status(impl->indicator, APP_INDICATOR_STATUS_PASSIVE);
    g_object_unref(impl->indicator);
  }
  if (impl->tray_menu) {
    // Destroying the menu also destroys the items in it, but their memory stays valid through the
    // host's references, which are released in the loop after this.
    gtk_widget_destroy(impl->tray_menu);
    g_object_unref(impl->tray_menu);
  }
  for (auto& [handle, item] : impl->items) g_object_unref(item.widget);
  impl->items.clear();
  // The window's handlers are cut before it is destroyed. Otherwise on_destroy would erase from
  // the map during this loop and queue an exit of the process.
  for (auto& [label, v] : impl->views) {
    g_signal_handlers_disconnect_by_data(v->content, v.get());
    g_signal_handlers_disconnect_by_data(v->web, v.get());
    g_signal_handlers_disconnect_by_data(v->window, v.get());
    gtk_widget_destroy(v->window);
  }
  impl->views.clear();
}

}  // namespace ardun::platform::linux_desktop
