/*
 * Keeps at most one WebKitGTK view in a GTK window of its own and lets callers on other threads
 * drive it. Work on the view runs on the thread that constructed the sender: Impl::sync blocks for
 * an answer, while evaluate queues its script and does not wait. The view record belongs to that
 * loop thread and needs no lock; scheme, handler, exists and generation are guarded by m.
 * serve_scheme has to come before create, which registers whatever scheme is stored at that
 * moment. clear_data and stored_data start an asynchronous WebKit operation and wait for a promise
 * that its callback fills.
 */
#include "platform/linux/desktop/desktop_sender.hpp"

#include <gtk/gtk.h>
#include <libsoup/soup.h>
#include <webkit2/webkit2.h>

#include <chrono>
#include <filesystem>
#include <future>
#include <mutex>
#include <thread>

#include "platform/linux/desktop/main_loop.hpp"

namespace ardun::platform::linux_desktop {

namespace {

// Bounds the caller's wait, not the operation: after a timeout the WebKit call goes on and its
// callback still fills the promise.
constexpr auto kDataManagerWait = std::chrono::seconds(10);

// Takes ownership of `error`: the text is copied before the GError is freed, so the caller must
// not use the pointer afterwards. A null error, or one without a message, gives `fallback`.
std::string error_text(GError* error, const char* fallback) {
  std::string text = error && error->message ? error->message : fallback;
  if (error) g_error_free(error);
  return text;
}

}  // namespace

// The signal handlers get a raw pointer to this record, so it must keep its heap address and
// outlive their connections.
struct SenderView {
  std::uint64_t generation = 0;
  // GTK owns the toplevel window and the window holds the web view, so destroying the window is
  // enough for both. The context, data and content pointers are references of our own that
  // teardown releases.
  GtkWidget* window = nullptr;
  WebKitWebView* web = nullptr;
  WebKitWebContext* context = nullptr;
  WebKitWebsiteDataManager* data = nullptr;
  WebKitUserContentManager* content = nullptr;
  std::function<bool(const std::string&)> allow_navigation;
  std::function<void(const std::string&)> on_title;
};

// Held by shared_ptr, so a script queued by evaluate can still reach it after the DesktopSender is
// gone.
struct DesktopSender::Impl {
  std::string measurement_id;
  std::thread::id loop_thread;
  std::unique_ptr<SenderView> view;  // touched on the loop only

  std::mutex m;  // guards what other threads read
  std::string scheme;
  SchemeHandler handler;
  // Mirrors `view` for threads that may not read it. It is set just before `view` is filled and
  // cleared just after it is emptied, so another thread can briefly see true without a view; calls
  // that reach the loop check `view` again.
  bool exists = false;
  // Goes up by one with each view and is not reset by teardown: create, destroy, create leaves 2,
  // so a number is not used twice.
  std::uint64_t generation = 0;  // of the current view

  bool on_loop() const { return std::this_thread::get_id() == loop_thread; }

  // Runs `f` on the loop thread and blocks for its result, which is why callers may capture locals
  // by reference. Do not hold `m` here: create and destroy lock it inside `f`.
  template <class F>
  auto sync(F&& f) -> decltype(f()) {
    return call_on_loop(loop_thread, [](std::function<void()> fn) { post_later(std::move(fn)); }, std::forward<F>(f));
  }

  // Must run on the loop thread. Without a view it does nothing, so the destructor may follow
  // destroy().
  void teardown() {
    if (!view) return;
    // Emptying `view` first means that anything re-entered from the GTK calls below already finds
    // no sender.
    std::unique_ptr<SenderView> v = std::move(view);
    // Matches the three handlers by their data pointer. This comes before the window is destroyed,
    // because destruction can emit signals and the record dies at the end of this function.
    g_signal_handlers_disconnect_by_data(v->web, v.get());
    gtk_widget_destroy(v->window);
    g_object_unref(v->content);
    g_object_unref(v->context);
    g_object_unref(v->data);
    std::lock_guard l(m);
    exists = false;
  }
};

// ---- the sender's scheme ----

static void serve_sender_scheme(WebKitURISchemeRequest* request, gpointer data) {
  auto* impl = static_cast<DesktopSender::Impl*>(data);
  SchemeHandler handler;
  {
    // The handler is copied under the lock and called outside it, so it may itself call
    // serve_scheme or exists without a deadlock.
    std::lock_guard l(impl->m);
    handler = impl->handler;
  }
  const char* raw_path = webkit_uri_scheme_request_get_path(request);
  std::string path = raw_path ? raw_path : "";
  std::string uri = webkit_uri_scheme_request_get_uri(request);
  // The path WebKit gives has no query, so it is added back without the fragment: a URI ending in
  // /a?b=1#c gives /a?b=1. With no '#', find returns npos, and npos - q still exceeds what is
  // left, so substr runs to the end.
  if (auto q = uri.find('?'); q != std::string::npos) path += uri.substr(q, uri.find('#', q) - q);
  SchemeResponse r = handler ? handler(path) : SchemeResponse{};

  // The body moves to the heap so that GBytes can use it without a copy. The stream may be read
  // after this function returns, so the string is deleted by the free function when the last
  // reference to the bytes goes.
  std::string* owned = new std::string(std::move(r.body));
  GBytes* body = g_bytes_new_with_free_func(owned->data(), owned->size(),
                                            [](gpointer p) { delete static_cast<std::string*>(p); }, owned);
  GInputStream* stream = g_memory_input_stream_new_from_bytes(body);
  WebKitURISchemeResponse* response =
      webkit_uri_scheme_response_new(stream, static_cast<gint64>(g_bytes_get_size(body)));
  webkit_uri_scheme_response_set_status(response, static_cast<guint>(r.status), nullptr);
  SoupMessageHeaders* headers = soup_message_headers_new(SOUP_MESSAGE_HEADERS_RESPONSE);
  for (const auto& [name, value] : r.headers) {
    soup_message_headers_append(headers, name.c_str(), value.c_str());
    // The content type is also set on the response itself, through its own setter. Header names
    // ignore case, and if the header occurs twice the last value wins here.
    if (g_ascii_strcasecmp(name.c_str(), "Content-Type") == 0)
      webkit_uri_scheme_response_set_content_type(response, value.c_str());
  }
  webkit_uri_scheme_response_set_http_headers(response, headers);  // takes the headers
  webkit_uri_scheme_request_finish_with_response(request, response);
  // Drops this function's own references; the response keeps the stream and the stream keeps the
  // bytes for as long as WebKit reads them.
  g_object_unref(response);
  g_object_unref(stream);
  g_bytes_unref(body);
}

// ---- the view's signals ----

static gboolean on_sender_policy(WebKitWebView*, WebKitPolicyDecision* decision, WebKitPolicyDecisionType type,
                                 gpointer data) {
  auto* v = static_cast<SenderView*>(data);
  // FALSE leaves responses to WebKit's default handling; TRUE below means the decision was made
  // here.
  if (type == WEBKIT_POLICY_DECISION_TYPE_RESPONSE) return FALSE;
  // New windows are refused without asking allow_navigation.
  if (type == WEBKIT_POLICY_DECISION_TYPE_NEW_WINDOW_ACTION) {
    webkit_policy_decision_ignore(decision);
    return TRUE;
  }
  auto* nav = WEBKIT_NAVIGATION_POLICY_DECISION(decision);
  WebKitNavigationAction* action = webkit_navigation_policy_decision_get_navigation_action(nav);
  const char* uri = webkit_uri_request_get_uri(webkit_navigation_action_get_request(action));
  // Refusal is the default: a null URI, an unset callback or a false answer all end in ignore.
  if (uri && v->allow_navigation && v->allow_navigation(uri)) webkit_policy_decision_use(decision);
  else webkit_policy_decision_ignore(decision);
  return TRUE;
}

// Null tells WebKit that no view is made for a window the page asks for.
static GtkWidget* on_sender_create(WebKitWebView*, WebKitNavigationAction*, gpointer) { return nullptr; }

static void on_sender_title(WebKitWebView* web, GParamSpec*, gpointer data) {
  auto* v = static_cast<SenderView*>(data);
  const char* title = webkit_web_view_get_title(web);
  // A null title cannot become a std::string; an empty one is passed on.
  if (!title) return;
  // A copy: the handler may post to this sender, and nothing here is touched after it.
  auto handler = v->on_title;
  if (handler) handler(title);
}

// ---- the host ----

DesktopSender::DesktopSender(std::string measurement_id) : impl_(std::make_shared<Impl>()) {
  impl_->measurement_id = std::move(measurement_id);
  // The constructing thread counts as the loop thread from here on. Built elsewhere, the sender
  // would run GTK calls inline on that other thread.
  impl_->loop_thread = std::this_thread::get_id();
}

DesktopSender::~DesktopSender() {
  // teardown touches GTK, so destroy the sender on the loop thread or call destroy() beforehand.
  if (impl_ && impl_->on_loop()) impl_->teardown();
}

// Only stores the pair. While a view exists, a new handler serves its later requests, but the
// scheme name registered on its context stays as it was.
void DesktopSender::serve_scheme(const std::string& scheme, SchemeHandler handler) {
  std::lock_guard l(impl_->m);
  impl_->scheme = scheme;
  impl_->handler = std::move(handler);
}

Status DesktopSender::create(const SenderSpec& spec) {
  if (impl_->measurement_id.empty()) return err("this build has no analytics measurement id");
  return impl_->sync([&]() -> Status {
    Impl* impl = impl_.get();
    // Tested on the loop, where `view` is written, so two creates from different threads cannot
    // both pass.
    if (impl->view) return err("a web view labelled " + spec.label + " already exists");
    std::error_code ec;
    // A folder that already exists is no error, and failures arrive in `ec` instead of as an
    // exception.
    std::filesystem::create_directories(spec.profile, ec);
    if (ec) return err("cannot create " + spec.profile.string() + ": " + ec.message());
    std::filesystem::permissions(spec.profile, std::filesystem::perms::owner_all, ec);
    std::string scheme;
    {
      std::lock_guard l(impl->m);
      scheme = impl->scheme;
    }

    auto v = std::make_unique<SenderView>();
    const std::string data_dir = (spec.profile / "data").string();
    const std::string cache_dir = (spec.profile / "cache").string();
    v->data = webkit_website_data_manager_new("base-data-directory", data_dir.c_str(), "base-cache-directory",
                                              cache_dir.c_str(), nullptr);
    v->context = webkit_web_context_new_with_website_data_manager(v->data);
    if (!scheme.empty()) {
      // Registered before the load at the end, since the first request may already use this
      // scheme.
      webkit_web_context_register_uri_scheme(v->context, scheme.c_str(), serve_sender_scheme, impl, nullptr);
      webkit_security_manager_register_uri_scheme_as_secure(webkit_web_context_get_security_manager(v->context),
                                                            scheme.c_str());
    }
    // No user script and no message handler: the page has nothing of ours to call.
    v->content = webkit_user_content_manager_new();
    // The context and the content manager can be given only at construction, hence g_object_new
    // with properties.
    v->web = WEBKIT_WEB_VIEW(g_object_new(WEBKIT_TYPE_WEB_VIEW, "web-context", v->context, "user-content-manager",
                                          v->content, nullptr));
    WebKitSettings* settings = webkit_web_view_get_settings(v->web);
    webkit_settings_set_hardware_acceleration_policy(settings, WEBKIT_HARDWARE_ACCELERATION_POLICY_NEVER);
    webkit_settings_set_javascript_can_open_windows_automatically(settings, FALSE);
    webkit_settings_set_enable_developer_extras(settings, FALSE);
    // Copied into the record, because signals arrive long after `spec` may be gone.
    v->allow_navigation = spec.allow_navigation;
    v->on_title = spec.on_title;
    // Connected before the load, so the first navigation is already judged. v.get() stays valid
    // later: moving the unique_ptr does not move the record.
    g_signal_connect(v->web, "decide-policy", G_CALLBACK(on_sender_policy), v.get());
    g_signal_connect(v->web, "create", G_CALLBACK(on_sender_create), v.get());
    g_signal_connect(v->web, "notify::title", G_CALLBACK(on_sender_title), v.get());
    // Stops the view from being a drop target, so something dragged onto it does not become input
    // to the page.
    gtk_drag_dest_unset(GTK_WIDGET(v->web));
    gtk_widget_set_can_focus(GTK_WIDGET(v->web), spec.focused);

    v->window = gtk_window_new(GTK_WINDOW_TOPLEVEL);
    GtkWindow* window = GTK_WINDOW(v->window);
    gtk_window_set_title(window, spec.title.c_str());
    gtk_window_set_default_size(window, spec.width, spec.height);
    gtk_window_set_accept_focus(window, spec.focused);
    gtk_window_set_focus_on_map(window, spec.focused);
    gtk_window_set_skip_taskbar_hint(window, spec.skip_taskbar);
    gtk_window_set_skip_pager_hint(window, spec.skip_taskbar);
    gtk_container_add(GTK_CONTAINER(v->window), GTK_WIDGET(v->web));
    // The view is shown inside its window in either case; without spec.visible the window stays
    // unshown and the page is loaded all the same.
    gtk_widget_show(GTK_WIDGET(v->web));
    if (spec.visible) gtk_widget_show(v->window);

    {
      std::lock_guard l(impl->m);
      // Number and flag change under one lock, so evaluate reads a matching pair.
      v->generation = ++impl->generation;
      impl->exists = true;
    }
    impl->view = std::move(v);
    // Loading comes last, when the record is in place for whatever the load triggers.
    webkit_web_view_load_uri(impl->view->web, spec.url.c_str());
    return {};
  });
}

// Success means that the script was started or queued. Neither its result nor a JavaScript error
// is reported.
Status DesktopSender::evaluate(const std::string& script) {
  std::uint64_t generation = 0;
  {
    std::lock_guard l(impl_->m);
    if (!impl_->exists) return err("no analytics sender");
    generation = impl_->generation;
  }
  // The posted call keeps the record alive, however late it runs.
  auto run = [impl = impl_, generation, script] {
    // The view may have been destroyed or replaced since the check above: a script queued for view
    // 1 is dropped once view 2 is there.
    if (!impl->view || impl->view->generation != generation) return;
    webkit_web_view_evaluate_javascript(impl->view->web, script.c_str(), static_cast<gssize>(script.size()), nullptr,
                                        nullptr, nullptr, nullptr, nullptr);
  };
  // Run inline on the loop, a script can overtake those that other threads have queued.
  if (impl_->on_loop()) run();
  else post_later(std::move(run));
  return {};
}

Status DesktopSender::clear_data() {
  // Shared by this frame and the callback. After a timeout this function returns, and a late
  // answer then fills a promise nobody reads instead of a dead local.
  auto done = std::make_shared<std::promise<Status>>();
  auto finished = done->get_future();
  Status started = impl_->sync([&]() -> Status {
    if (!impl_->view) return err("no analytics sender");
    // The time span of 0 clears data of any age.
    webkit_website_data_manager_clear(
        impl_->view->data, WEBKIT_WEBSITE_DATA_ALL, 0, nullptr,
        [](GObject* source, GAsyncResult* result, gpointer data) {
          // Takes back the heap-made shared_ptr that went through the C callback as user data, and
          // frees it on both branches.
          std::unique_ptr<std::shared_ptr<std::promise<Status>>> promise(
              static_cast<std::shared_ptr<std::promise<Status>>*>(data));
          GError* error = nullptr;
          if (webkit_website_data_manager_clear_finish(WEBKIT_WEBSITE_DATA_MANAGER(source), result, &error))
            (*promise)->set_value({});
          else
            (*promise)->set_value(err(error_text(error, "clearing the sender's data failed")));
        },
        new std::shared_ptr<std::promise<Status>>(done));
    return {};
  });
  // Without a view nothing was started, so no callback would ever end the wait.
  if (!started.ok()) return started;
  // On the loop the answer could never come while this waits.
  if (impl_->on_loop()) return {};
  if (finished.wait_for(kDataManagerWait) != std::future_status::ready)
    return err("clearing the sender's data did not finish");
  return finished.get();
}

Status DesktopSender::destroy() {
  // Returns after teardown has run, so a create that follows is not refused because of the old
  // view.
  return impl_->sync([&]() -> Status {
    if (!impl_->view) return err("no analytics sender");
    impl_->teardown();
    return {};
  });
}

bool DesktopSender::exists() {
  std::lock_guard l(impl_->m);
  return impl_->exists;
}

Result<std::vector<std::string>> DesktopSender::stored_data() {
  using Answer = Result<std::vector<std::string>>;
  auto done = std::make_shared<std::promise<Answer>>();
  auto finished = done->get_future();
  Status started = impl_->sync([&]() -> Status {
    if (!impl_->view) return err("no analytics sender");
    webkit_website_data_manager_fetch(
        impl_->view->data, WEBKIT_WEBSITE_DATA_ALL, nullptr,
        [](GObject* source, GAsyncResult* result, gpointer data) {
          std::unique_ptr<std::shared_ptr<std::promise<Answer>>> promise(
              static_cast<std::shared_ptr<std::promise<Answer>>*>(data));
          GError* error = nullptr;
          GList* records = webkit_website_data_manager_fetch_finish(WEBKIT_WEBSITE_DATA_MANAGER(source), result, &error);
          if (error) return (*promise)->set_value(err(error_text(error, "fetching the sender's data failed")));
          // The order here is the order of the words in the answer.
          static const std::pair<WebKitWebsiteDataTypes, const char*> kNames[] = {
              {WEBKIT_WEBSITE_DATA_COOKIES, "cookies"},
              {WEBKIT_WEBSITE_DATA_DISK_CACHE, "disk cache"},
              {WEBKIT_WEBSITE_DATA_MEMORY_CACHE, "memory cache"},
              {WEBKIT_WEBSITE_DATA_SESSION_STORAGE, "session storage"},
              {WEBKIT_WEBSITE_DATA_LOCAL_STORAGE, "local storage"},
              {WEBKIT_WEBSITE_DATA_INDEXEDDB_DATABASES, "IndexedDB"},
              {WEBKIT_WEBSITE_DATA_HSTS_CACHE, "HSTS"},
              {WEBKIT_WEBSITE_DATA_SERVICE_WORKER_REGISTRATIONS, "service workers"},
              {WEBKIT_WEBSITE_DATA_DOM_CACHE, "DOM cache"},
          };
          std::vector<std::string> out;
          for (GList* l = records; l; l = l->next) {
            auto* record = static_cast<WebKitWebsiteData*>(l->data);
            const char* name = webkit_website_data_get_name(record);
            const WebKitWebsiteDataTypes types = webkit_website_data_get_types(record);
            std::string kinds;
            // Cookies and local storage bits together give "name: cookies, local storage". "other"
            // appears only when no listed bit is set, so an unlisted kind beside a listed one is
            // not shown.
            for (const auto& [type, label] : kNames)
              if (types & type) kinds += std::string(kinds.empty() ? "" : ", ") + label;
            out.push_back(std::string(name ? name : "") + ": " + (kinds.empty() ? "other" : kinds));
          }
          // Freed only now, because `name` points into the record it came from.
          g_list_free_full(records, reinterpret_cast<GDestroyNotify>(webkit_website_data_unref));
          (*promise)->set_value(std::move(out));
        },
        new std::shared_ptr<std::promise<Answer>>(done));
    return {};
  });
  if (!started.ok()) return err(started.error());
  if (impl_->on_loop()) return err("stored_data waits for the loop: call it from another thread");
  if (finished.wait_for(kDataManagerWait) != std::future_status::ready)
    return err("fetching the sender's data did not finish");
  return finished.get();
}

std::string DesktopSender::current_uri() {
  return impl_->sync([&]() -> std::string {
    // The view owns this string, so it is copied on the loop before the answer crosses threads. It
    // is null as well while nothing has been loaded.
    const char* uri = impl_->view ? webkit_web_view_get_uri(impl_->view->web) : nullptr;
    return uri ? uri : "";
  });
}

}  // namespace ardun::platform::linux_desktop
