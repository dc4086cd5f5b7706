#pragma once
// Promotion texts for many products at once: the 淘口令 each template asks for, made a few at a time and kept
// for the rest of the program's life, then the texts.
#include "collect/post_template.h"
#include "collect/tpwd_client.h"

#include <chrono>
#include <functional>
#include <optional>
#include <string>
#include <vector>

namespace tk {

// The 淘口令 made in this process, by promotion link. Only codes that were made are kept.
const TpwdResult* CachedTpwd(const std::string& link);
void KeepTpwd(const std::string& link, const TpwdResult& result);
void ForgetTpwds(); // for tests

struct PostBatchOptions {
    // One exchange for one link, blocking (RequestTpwd with the user's settings).
    std::function<TpwdResult(const std::string& link)> request;
    int parallel = 3; // exchanges at a time
    // An exchange that has not ended after this long is given up, and with it the links not yet asked for.
    std::chrono::milliseconds answerWait{std::chrono::seconds(20)};
    std::function<void(int ms)> pause;                 // a ban's seconds; WaitPumping when empty
    std::function<bool()> stop;                        // asked between exchanges
    std::function<void(const std::string&)> progress;  // the line to show (UTF-8), from the batch's thread
};

struct PostBatchResult {
    std::vector<std::string> codes;    // per product, in the form asked for; empty where there is none
    int failed = 0;                    // products whose 淘口令 could not be made
    std::vector<std::string> failures; // per failed product: its short title, "：", why (UTF-8)
    int withoutLink = 0;               // products whose template asks for a 淘口令 but that have no promotion link
    int requests = 0;                  // exchanges made
    bool stopped = false;
};

// The codes the products' templates ask for. Each link is asked for once per batch; a short ban is waited out and
// the links it refused are asked for again; a platform that does not answer ends the asking.
PostBatchResult MakePostCodes(const std::vector<ProductRecord>& products, const PostTemplates& templates,
                              TpwdForm form, const PostBatchOptions& options);

// The closing message (UTF-8): "12 条文案已复制，2 条淘口令生成失败：" and the failed products named.
// done is "已复制" or "已导出".
std::string PostBatchMessage(const PostBatchResult& result, size_t posts, const char* done);

// Writes the posts to a UTF-8 text file, whole or not at all; the reason (UTF-8) when it could not.
std::optional<std::string> WritePostsFile(const std::string& path, const std::string& posts);

inline constexpr const char* kPostsCopied = "已复制";
inline constexpr const char* kPostsExported = "已导出";
inline constexpr const char* kTpwdGivenUp = "开放平台没有回答，未再请求";
inline constexpr const char* kTpwdStopped = "已停止，未生成";

} // namespace tk
