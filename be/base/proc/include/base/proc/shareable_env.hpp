#pragma once
// The environment as theme templates and scripts may read it: variables whose names look like
// secrets, or whose values carry credentials in a URL, are answered for as unset.

#include <optional>
#include <string>
#include <string_view>

namespace base::proc {

// True when one of the name's `_`-separated words, in any case, is KEY, APIKEY, SECRET, TOKEN,
// PASS, PASSWD, PASSWORD, PWD, PASSPHRASE, PAT, AUTH, CREDENTIAL, CREDENTIALS, PRIVATE, COOKIE,
// SESSION or DSN, or ends with PASSWORD, PASSWD or PASSPHRASE (so DB_PASS, PGPASSWORD, MYSQL_PWD,
// SENTRY_DSN and NPM_CONFIG__AUTH are secret, MONKEY, OLDPWD and KEYBOARD_LAYOUT are not).
bool is_secret_env_name(std::string_view name);

// True when the text holds a URL with a password in it (scheme://user:password@host).
bool holds_url_credentials(std::string_view text);

// The variable's value when it is set, valid UTF-8, its name is no secret's and the value holds
// no URL credentials; none otherwise.
std::optional<std::string> shareable_env(std::string_view name);

}  // namespace base::proc
