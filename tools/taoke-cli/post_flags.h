#pragma once
// The promotion texts of taoke-cli collect: --template FILE [--template-coupon FILE] --posts OUT [--tpwd-form F].
#include "collect/open_api_client.h"
#include "collect/post_template.h"
#include "commands.h"

#include <optional>
#include <string>
#include <vector>

namespace tk::cli {

struct PostFlags {
    std::optional<std::string> templateFile, couponTemplateFile, postsFile, form;
    bool wanted() const { return postsFile.has_value(); }
};
bool takePostFlags(Args& args, PostFlags& flags, std::string& error);

// The templates the files hold (UTF-8), the coupon one defaulting to the other, and the 淘口令 form (the stored
// one unless --tpwd-form names one). False with a reason when a file cannot be read or a template does not read.
bool readPostTemplates(const PostFlags& flags, PostTemplates& templates, TpwdForm& form, std::string& error);

// Makes the 淘口令 (through the open platform when config is given), writes the posts and prints the closing
// message. 0 when every post is whole, 1 when the file could not be written, 4 when some 淘口令 failed.
int writePosts(const PostFlags& flags, const PostTemplates& templates, TpwdForm form,
               const std::vector<ProductRecord>& products, const std::optional<OpenApiConfig>& config);

// The 淘口令 form named "simple" or "model".
std::optional<TpwdForm> TpwdFormNamed(const std::string& name);

} // namespace tk::cli
