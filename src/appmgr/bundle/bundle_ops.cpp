/*
 * Answers property queries about a bundle by looking up its kind's table of functions and calling
 * the matching entry. A public getter goes through `find`, which checks the record and picks the
 * operation, and mostly through `dispatch`, which also refuses a null output. The zip operations
 * then read the manifest through the record's reader or give a fixed value. Closing and entry
 * counting take the table directly and skip those checks, so their operations test the reader
 * themselves.
 */
#include "appmgr/bundle/bundle_ops.h"

#include <array>
#include <cstring>
#include <span>

#include "appmgr/bundle/bundle_permissions.h"

namespace {

using zv::appmgr::AppBundle;

// Does not check the pointer: `find` has already refused a zip record without a reader. An
// operation reached in another way must test `zip` first, as zip_entry_count and zip_close do.
AppBundle& zip(ZvAppBundle* bundle) { return *bundle->zip; }

// The table passes a bare pointer without a size, so the caller's buffer must really hold
// kzv_bundle_name_size bytes. A longer name is cut, not refused.
ZvStatus zip_name(ZvAppBundle* bundle, char* buffer) {
  return zip(bundle).manifest_value("name", -1, std::span(buffer, kzv_bundle_name_size));
}

ZvStatus zip_uuid(ZvAppBundle* bundle, ZvUuid* uuid) {
  zv::Result<ZvUuid> read = zip(bundle).uuid();
  // On failure the caller's value stays unwritten; the build id and the locale count follow the
  // same rule.
  if (!read.ok()) return read.status();
  *uuid = *read;
  return kzv_ok;
}

ZvStatus zip_version(ZvAppBundle*, ZvAppBundleVersion* version) {
  *version = ZvAppBundleVersion{};
  return kzv_ok;
}

ZvStatus zip_spare_word(ZvAppBundle*, uint32_t* word) {
  *word = 0;
  return kzv_ok;
}

ZvStatus zip_build_id(ZvAppBundle* bundle, uint64_t* build_id) {
  zv::Result<uint64_t> read = zip(bundle).build_id();
  if (!read.ok()) return read.status();
  *build_id = *read;
  return kzv_ok;
}

// Has no failure of its own: an absent or unreadable "appType" counts as an app, so this gives 18
// with status 0 even where the name would answer 14.
ZvStatus zip_bundle_type(ZvAppBundle* bundle, uint32_t* type) {
  *type = zip(bundle).bundle_type();
  return kzv_ok;
}

// Every zip bundle is a JavaScript app.
ZvStatus zip_is_js(ZvAppBundle*, uint8_t* is_js) {
  *is_js = 1;
  return kzv_ok;
}

// Fixed at 0x10 | 0x04 = 0x14, without looking at what the zip holds.
ZvStatus zip_component_mask(ZvAppBundle*, uint8_t* mask) {
  *mask = kzv_bundle_component_js | kzv_bundle_component_assets;
  return kzv_ok;
}

ZvStatus zip_display_name(ZvAppBundle* bundle, LocaleCode locale, char* buffer) {
  return zip(bundle).display_name(locale, std::span(buffer, kzv_bundle_name_size));
}

ZvStatus zip_locale_count(ZvAppBundle* bundle, uint32_t* count) {
  zv::Result<uint32_t> read = zip(bundle).locale_count();
  if (!read.ok()) return read.status();
  *count = *read;
  return kzv_ok;
}

// Meant to follow zip_locale_count: the caller makes room for that many codes and passes the
// number back as `expected`. A different count answers 3. Null `codes` is fine when `expected` is
// 0, since the span is then empty.
ZvStatus zip_locales(ZvAppBundle* bundle, uint32_t expected, uint32_t* codes) {
  if (codes == nullptr && expected != 0) return kzv_invalid_param;
  return zip(bundle).locales(expected, std::span(codes, expected));
}

ZvStatus zip_supports_all_locales(ZvAppBundle*, uint8_t* all) {
  *all = 1;
  return kzv_ok;
}

// Only the count is written; the list is left alone and may be null.
ZvStatus zip_api_requirements(ZvAppBundle*, ZvAppApiRequirement*, uint32_t* count) {
  *count = 0;
  return kzv_ok;
}

ZvStatus zip_icon_file(ZvAppBundle* bundle, char* buffer) {
  return zip(bundle).manifest_value("iconFile", -1, std::span(buffer, kzv_bundle_icon_size));
}

ZvStatus zip_wipe_color(ZvAppBundle* bundle, char* buffer) {
  return zip(bundle).manifest_value("wipeColor", -1,
                                    std::span(buffer, kzv_bundle_wipe_color_size));
}

// Zv_AppBundle_GetEntryCount calls this without `find`, hence the checks here.
uint32_t zip_entry_count(ZvAppBundle* bundle) {
  return bundle != nullptr && bundle->zip != nullptr ? bundle->zip->entry_count() : 0;
}

// Empties the entry and always answers 768, so a caller must not take the status to mean that the
// entry was left as it was.
ZvStatus zip_clear_asset(ZvAppBundle*, ZvAppAssetEntry* asset) {
  *asset = ZvAppAssetEntry{};
  return kzv_kv_key_not_found;
}

// Frees the cached manifest and the zip state; the record is cleared by the caller.
ZvStatus zip_close(ZvAppBundle* bundle) {
  if (bundle->zip != nullptr) bundle->zip->close();
  return kzv_ok;
}

// `function` may be null, which only asks whether the bundle is partial.
ZvStatus zip_for_each_partial_delete(ZvAppBundle* bundle, ZvPartialDeleteFn function,
                                     void* user) {
  return zip(bundle).for_each_partial_delete(function, user);
}

// Every pointer is null, so each dispatcher answers 13 for this kind.
constexpr ZvAppBundleOps no_ops{};

// The entries must keep the order in which ZvAppBundleOps declares its members, as C++ requires of
// designated initializers. An entry left out becomes null and makes its dispatcher answer 13.
constexpr ZvAppBundleOps zip_ops{
    .get_name = zip_name,
    .get_uuid = zip_uuid,
    .get_version = zip_version,
    .get_spare_word = zip_spare_word,
    .get_build_id = zip_build_id,
    .get_bundle_type = zip_bundle_type,
    .is_js = zip_is_js,
    .get_component_mask = zip_component_mask,
    .get_display_name = zip_display_name,
    .get_locale_count = zip_locale_count,
    .get_locales = zip_locales,
    .supports_all_locales = zip_supports_all_locales,
    .get_api_requirements = zip_api_requirements,
    .get_stores = zv::appmgr::zip_stores,
    .get_system_permissions = zv::appmgr::zip_system_permissions,
    .get_named_permissions = zv::appmgr::zip_named_permissions,
    .get_icon_file = zip_icon_file,
    .get_wipe_color = zip_wipe_color,
    .get_entry_count = zip_entry_count,
    .clear_asset = zip_clear_asset,
    .close = zip_close,
    .for_each_partial_delete = zip_for_each_partial_delete,
};

// Indexed by kind minus 1, as kind 0 has no table. A new kind needs its table at the matching
// place.
constexpr std::array<const ZvAppBundleOps*, 2> ops_by_kind{&no_ops, &zip_ops};

// The operation of the bundle's kind, or the status that answers for it: 3 for no bundle or
// kind 0, 13 for a kind without it. An open zip record always has its reader.
template <auto Member>
ZvStatus find(ZvAppBundle* bundle, decltype(ZvAppBundleOps{}.*Member)& out) {
  if (bundle == nullptr || bundle->kind == kzv_app_bundle_none) return kzv_error;
  const ZvAppBundleOps* ops = Zv_AppBundle_GetOps(bundle->kind);
  if (ops == nullptr || ops->*Member == nullptr) return kzv_bundle_no_operation;
  if (bundle->kind == kzv_app_bundle_zip && bundle->zip == nullptr) return kzv_error;
  out = ops->*Member;
  return kzv_ok;
}

// Runs an operation whose last parameter is the output. Callers name `out` first and the other
// arguments after it, and the call puts them back in table order: (bundle, buffer, locale) reaches
// the operation as (bundle, locale, buffer).
template <auto Member, typename Out, typename... Args>
ZvStatus dispatch(ZvAppBundle* bundle, Out* out, Args... args) {
  // The `.*` on a temporary makes this type an rvalue reference, bound to a null pointer that
  // lives until the function returns; `find` writes the operation through it.
  decltype(ZvAppBundleOps{}.*Member) operation = nullptr;
  ZvStatus status = find<Member>(bundle, operation);
  if (status != kzv_ok) return status;
  // Tested after the lookup, so a null output on a kind without the operation answers 13 and not
  // 1.
  if (out == nullptr) return kzv_invalid_param;
  return operation(bundle, args..., out);
}

}  // namespace

const ZvAppBundleOps* Zv_AppBundle_GetOps(uint32_t kind) {
  // Kind 0 must be caught before the subtraction, which would wrap around. Kinds 1 and 2 give
  // indexes 0 and 1, and 3 or more gives null.
  if (kind == kzv_app_bundle_none || kind > ops_by_kind.size()) return nullptr;
  return ops_by_kind[kind - 1];
}

ZvStatus Zv_AppBundle_GetName(ZvAppBundle* bundle, char* buffer) {
  return dispatch<&ZvAppBundleOps::get_name>(bundle, buffer);
}

ZvStatus Zv_AppBundle_GetUuid(ZvAppBundle* bundle, ZvUuid* uuid) {
  return dispatch<&ZvAppBundleOps::get_uuid>(bundle, uuid);
}

ZvStatus Zv_AppBundle_GetVersion(ZvAppBundle* bundle, ZvAppBundleVersion* version) {
  return dispatch<&ZvAppBundleOps::get_version>(bundle, version);
}

ZvStatus Zv_AppBundle_GetBuildId(ZvAppBundle* bundle, uint64_t* build_id) {
  return dispatch<&ZvAppBundleOps::get_build_id>(bundle, build_id);
}

ZvStatus Zv_AppBundle_GetBundleType(ZvAppBundle* bundle, uint32_t* type) {
  return dispatch<&ZvAppBundleOps::get_bundle_type>(bundle, type);
}

ZvStatus Zv_AppBundle_IsJs(ZvAppBundle* bundle, uint8_t* is_js) {
  return dispatch<&ZvAppBundleOps::is_js>(bundle, is_js);
}

ZvStatus Zv_AppBundle_GetComponentMask(ZvAppBundle* bundle, uint8_t* mask) {
  return dispatch<&ZvAppBundleOps::get_component_mask>(bundle, mask);
}

ZvStatus Zv_AppBundle_GetDisplayName(ZvAppBundle* bundle, LocaleCode locale, char* buffer) {
  return dispatch<&ZvAppBundleOps::get_display_name>(bundle, buffer, locale);
}

ZvStatus Zv_AppBundle_GetLocaleCount(ZvAppBundle* bundle, uint32_t* count) {
  return dispatch<&ZvAppBundleOps::get_locale_count>(bundle, count);
}

// Does not use `dispatch`, which would refuse null `codes` even when `expected` is 0; zip_locales
// makes the finer check.
ZvStatus Zv_AppBundle_GetLocales(ZvAppBundle* bundle, uint32_t expected, uint32_t* codes) {
  decltype(ZvAppBundleOps{}.get_locales) operation = nullptr;
  ZvStatus status = find<&ZvAppBundleOps::get_locales>(bundle, operation);
  return status == kzv_ok ? operation(bundle, expected, codes) : status;
}

ZvStatus Zv_AppBundle_SupportsAllLocales(ZvAppBundle* bundle, uint8_t* all) {
  return dispatch<&ZvAppBundleOps::supports_all_locales>(bundle, all);
}

// `count` is the output checked for null, while `list` passes through unchecked as an ordinary
// argument.
ZvStatus Zv_AppBundle_GetApiRequirements(ZvAppBundle* bundle, ZvAppApiRequirement* list,
                                         uint32_t* count) {
  return dispatch<&ZvAppBundleOps::get_api_requirements>(bundle, count, list);
}

ZvStatus Zv_AppBundle_GetStores(ZvAppBundle* bundle, ZvAppBundleStores* stores) {
  return dispatch<&ZvAppBundleOps::get_stores>(bundle, stores);
}

ZvStatus Zv_AppBundle_GetSystemPermissions(ZvAppBundle* bundle, ZvAppPermissions* permissions) {
  return dispatch<&ZvAppBundleOps::get_system_permissions>(bundle, permissions);
}

ZvStatus Zv_AppBundle_GetNamedPermissions(ZvAppBundle* bundle,
                                          ZvAppNamedPermissions* permissions) {
  return dispatch<&ZvAppBundleOps::get_named_permissions>(bundle, permissions);
}

ZvStatus Zv_AppBundle_GetIconFile(ZvAppBundle* bundle, char* buffer) {
  return dispatch<&ZvAppBundleOps::get_icon_file>(bundle, buffer);
}

ZvStatus Zv_AppBundle_GetWipeColor(ZvAppBundle* bundle, char* buffer) {
  return dispatch<&ZvAppBundleOps::get_wipe_color>(bundle, buffer);
}

// Does not use `dispatch`, because the last parameter here is `user`, which is no output and may
// be null.
ZvStatus Zv_AppBundle_ForEachPartialDelete(ZvAppBundle* bundle, ZvPartialDeleteFn function,
                                           void* user) {
  decltype(ZvAppBundleOps{}.for_each_partial_delete) operation = nullptr;
  ZvStatus status = find<&ZvAppBundleOps::for_each_partial_delete>(bundle, operation);
  return status == kzv_ok ? operation(bundle, function, user) : status;
}
