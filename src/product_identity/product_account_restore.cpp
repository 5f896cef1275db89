/*
 * Restores the maker session of the signed-in Google account and turns the outcome into a status
 * or an error text. The operation lock is held for the whole attempt, while the state lock and the
 * Google account lock are taken here only for short blocks. Address, session refresh and verified
 * status follow in that order, and the first failure skips the rest. The generation obtained when
 * loading starts is handed to the later steps and ties their results to this attempt.
 */
#include "product_identity/product_account_restore.hpp"

#include "google_tasks/account_state.hpp"
#include "google_tasks/account_status.hpp"
#include "product_identity/product_identity_state.hpp"
#include "product_identity/product_session_refresh.hpp"
#include "product_identity/product_startup_activity.hpp"
#include "core/app.hpp"
#include "core/diagnostic_log.hpp"

namespace ardun {

// Folds failure codes into a small fixed set for the log: SESSION_EXPIRED is reported as
// SESSION_INVALID, and an unlisted code such as RESPONSE_INVALID becomes RESTORE_FAILED. The
// result points to a string literal, so it stays valid after the call.
const char* restore_diagnostic_code(std::string_view c) {
  if (c == "SESSION_INVALID" || c == "SESSION_EXPIRED") return "SESSION_INVALID";
  for (const char* same : {"NETWORK_UNAVAILABLE", "PRODUCT_NOT_CONNECTED", "REFRESH_RESULT_UNCERTAIN",
                           "SECURE_STORAGE_UNAVAILABLE", "GOOGLE_ACCOUNT_NOT_CONNECTED"})
    if (c == same) return same;
  return "RESTORE_FAILED";
}

void spawn_startup_product_task(App& app) {
  App* handle = &app;
  app.runtime().spawn([handle] { run_startup_product_restore(*handle); });
}

void run_startup_product_restore(App& app) {
  spawn_product_restore(app, [](Result<OrderedJson>) {});
}

void spawn_product_restore(App& app, std::function<void(Result<OrderedJson>)> done) {
  App* handle = &app;
  app.runtime().spawn_blocking([handle, done = std::move(done)] {
    Result<OrderedJson> result = err("PRODUCT_STATE_UNAVAILABLE");
    try {
      result = restore_product_account(*handle);
    } catch (...) {
      result = err("PRODUCT_STATE_UNAVAILABLE");
    }
    // Called outside the try, so an exception thrown by the callback does not lead to a second
    // call with an error.
    done(std::move(result));
  });
}

Result<OrderedJson> restore_product_account(App& app) {
  // Read before waiting for the operation lock, so an attempt recorded during the wait can be
  // recognised. With start at 100 s and last_attempt_at at 103 s, the existing status is returned
  // and no new restore runs.
  const auto start = product_monotonic_now(app);
  auto* state = app.try_state<ProductIdentityState>();
  auto* google = app.try_state<GoogleTasksState>();
  if (!state || !google) return err("PRODUCT_STATE_UNAVAILABLE");
  auto operation = state->operation_lock.lock();
  if (!operation.ok()) return err("PRODUCT_STATE_UNAVAILABLE");

  {
    // A newer attempt finished meanwhile, or the service asked us to wait.
    auto guard = state->lock.lock();
    if (!guard.ok()) return err("PRODUCT_STATE_UNAVAILABLE");
    const bool newer = state->last_attempt_at && *state->last_attempt_at >= start;
    const bool waiting = state->next_retry_at && *state->next_retry_at > product_monotonic_now(app);
    if (newer || waiting) {
      guard->reset();
      return snapshot_product_account_status(app, *state);
    }
  }

  std::optional<ProductApiError> failure;
  std::string sub;
  std::uint64_t generation = 0;
  {
    // Held over both the account read and the new generation, so that the two belong to the same
    // account; released before the service is called.
    ARDUN_ASSIGN(LockGuard account, read_account_lock(*google));
    // Takes no Google lock: a sign-in holds the access lock while it waits for ours.
    auto google_status = build_google_auth_status(app);
    if (!google_status.ok()) failure = ProductApiError::local("SECURE_STORAGE_UNAVAILABLE");
    else if (!google_status->signed_in || !google_status->google_data_sub)
      failure = ProductApiError::local("GOOGLE_ACCOUNT_NOT_CONNECTED");
    else sub = *google_status->google_data_sub;
    ARDUN_ASSIGN(generation, set_product_status_loading(app, *state));
  }

  if (!failure) {
    auto address = resolve_product_service_address(app);
    if (!address.ok()) {
      failure = std::move(address).error();
    } else if (auto token = refresh_product_session(app, *state, generation, *address, sub); !token.ok()) {
      failure = std::move(token).error();
    } else if (auto verified = apply_product_verified_status(app, *state, generation, sub); !verified.ok()) {
      failure = std::move(verified).error();
    } else {
      // The background job gets its own copies, taken under the state lock. All three are set
      // together, so testing user_id is enough before dereferencing the others; without them the
      // report is skipped and the restore still succeeds.
      std::optional<std::string> user_id, google_sub, access_token;
      {
        auto guard = state->lock.lock();
        if (guard.ok() && state->user && state->access_token) {
          user_id = state->user->user_id;
          google_sub = state->user->google_sub;
          access_token = state->access_token;
        }
      }
      if (user_id) {
        App* handle = &app;
        app.runtime().spawn_blocking([handle, address = *address, user_id = *user_id, google_sub = *google_sub,
                                      access_token = *access_token, generation] {
          (void)report_startup_activity(*handle, address, user_id, google_sub, access_token, generation);
        });
      }
    }
  }

  if (failure) {
    const std::string code = failure->code;
    write_diagnostic_event(app, "product_account_restore",
                           Json{{"outcome", "failed"}, {"code", restore_diagnostic_code(code)}});
    if (code == "GOOGLE_ACCOUNT_NOT_CONNECTED" || code == "PRODUCT_NOT_CONNECTED") {
      auto guard = state->lock.lock();
      if (!guard.ok()) return err("PRODUCT_STATE_UNAVAILABLE");
      // If the generation has moved on, the status belongs to a later operation and this result
      // must not overwrite it.
      if (state->generation == generation) {
        state->state = "not_connected";
        state->error_code = code;
      }
    } else if (!apply_product_failure_status(app, *state, generation, *failure, code == "REFRESH_RESULT_UNCERTAIN").ok()) {
      return err("PRODUCT_STATE_UNAVAILABLE");
    }
  }
  // A failure recorded above also ends here, so the caller receives it as a status and not as an
  // error text.
  return emit_product_account_changed(app, *state);
}

}  // namespace ardun
