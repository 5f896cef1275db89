/*
 * Stores, looks up and deletes credential blobs through libsecret's synchronous calls. Each
 * operation takes the mutex, builds the same schema and names the item by its target attribute, so
 * read_blob and delete_blob find what write_blob stored.
 */
#include "platform/linux/secret_service_backend.hpp"

#include <libsecret/secret.h>


namespace ardun::platform::linux_desktop {

namespace {

constexpr const char* kTargetAttribute = "target";

// The schema borrows the characters of `name`, which must therefore outlive it; callers pass the
// member schema_name_. The null attribute name ends the list.
SecretSchema make_schema(const std::string& name) {
  SecretSchema schema{};
  schema.name = name.c_str();
  schema.flags = SECRET_SCHEMA_NONE;
  schema.attributes[0] = {kTargetAttribute, SECRET_SCHEMA_ATTRIBUTE_STRING};
  schema.attributes[1] = {nullptr, SECRET_SCHEMA_ATTRIBUTE_STRING};
  return schema;
}

// Failures to reach the service at all (no bus, no service on it) are "unavailable".
Error failure_from(GError* error, const char* what) {
  // The message is copied first, because this function owns `error` and frees it below.
  std::string detail = std::string(what) + ": " + (error && error->message ? error->message : "unknown failure");
  // A null error counts as an ordinary failure: a store that returns FALSE without one reads
  // "store: unknown failure".
  bool unreachable = error && (error->domain == G_IO_ERROR || error->domain == G_DBUS_ERROR);
  if (error) g_error_free(error);
  return unreachable ? credential_unavailable_error(detail) : credential_failure_error(detail);
}

}  // namespace

SecretServiceBackend::SecretServiceBackend(std::string schema_name) : schema_name_(std::move(schema_name)) {}

Result<std::optional<std::string>> SecretServiceBackend::read_blob(const std::string& target) {
  std::lock_guard l(m_);
  SecretSchema schema = make_schema(schema_name_);
  GError* error = nullptr;
  SecretValue* value =
      secret_password_lookup_binary_sync(&schema, nullptr, &error, kTargetAttribute, target.c_str(), nullptr);
  if (error) {
    if (value) secret_value_unref(value);
    return failure_from(error, "lookup");
  }
  // No value and no error means there is no such item: a success with an empty optional, distinct
  // from an item whose blob is empty.
  if (!value) return std::optional<std::string>();
  gsize length = 0;
  const gchar* bytes = secret_value_get(value, &length);
  // Built with its length, so zero bytes inside the blob survive.
  std::string blob(bytes ? bytes : "", bytes ? length : 0);
  secret_value_unref(value);  // libsecret keeps secrets in wiped memory
  return std::optional<std::string>(std::move(blob));
}

Status SecretServiceBackend::write_blob(const CredentialRecord& record) {
  std::lock_guard l(m_);
  SecretSchema schema = make_schema(schema_name_);
  std::string label = record.target;
  SecretValue* value = secret_value_new(record.blob.data(), static_cast<gssize>(record.blob.size()),
                                        "application/octet-stream");
  GError* error = nullptr;
  // An item with the same target is replaced, so writing twice leaves one.
  gboolean stored = secret_password_store_binary_sync(&schema, SECRET_COLLECTION_DEFAULT, label.c_str(), value,
                                                      nullptr, &error, kTargetAttribute, record.target.c_str(),
                                                      nullptr);
  // Released before the error check, so both outcomes free it.
  secret_value_unref(value);
  if (error || !stored) return failure_from(error, "store");
  return {};
}

Status SecretServiceBackend::delete_blob(const std::string& target) {
  std::lock_guard l(m_);
  SecretSchema schema = make_schema(schema_name_);
  GError* error = nullptr;
  // FALSE without an error means nothing was stored: that counts as deleted.
  secret_password_clear_sync(&schema, nullptr, &error, kTargetAttribute, target.c_str(), nullptr);
  if (error) return failure_from(error, "delete");
  return {};
}

}  // namespace ardun::platform::linux_desktop
