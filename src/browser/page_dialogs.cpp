// The page's dialogs (alert, confirm, prompt, "leave this page?"), answered while open.
#include <map>

#include "browser/browser.h"

namespace browser {

void Page::on_dialog(const Json& params) {
    static const std::map<std::string, DialogType> types = {{"alert", DialogType::Alert},
                                                            {"confirm", DialogType::Confirm},
                                                            {"prompt", DialogType::Prompt},
                                                            {"beforeunload", DialogType::BeforeUnload}};
    Dialog d;
    const auto type = types.find(params.value("type", "alert"));
    d.type = type == types.end() ? DialogType::Alert : type->second;
    d.message = QString::fromStdString(params.value("message", ""));
    d.default_prompt = QString::fromStdString(params.value("defaultPrompt", ""));
    d.url = QString::fromStdString(params.value("url", ""));
    last_dialogs_[d.type] = d;
    // Nobody answering means Cancel: a dialog left open would stop the page for good.
    DialogAnswer answer;
    if (dialog_handler_) {
        try {
            answer = dialog_handler_(d);
        } catch (const std::exception&) {
            answer = DialogAnswer{};
        }
    }
    unload_question_open_ = d.type == DialogType::BeforeUnload;
    Json p = Json::object();
    p["accept"] = answer.accept;
    if (d.type == DialogType::Prompt && answer.accept) p["promptText"] = answer.prompt_text.toStdString();
    try {
        conn().forget(conn().send("Page.handleJavaScriptDialog", p, session_id_));
    } catch (const std::exception&) {
    }
}

std::optional<Dialog> Page::last_dialog(DialogType type) const {
    const auto it = last_dialogs_.find(type);
    if (it == last_dialogs_.end()) return std::nullopt;
    return it->second;
}

const char* dialog_type_name(DialogType type) {
    switch (type) {
        case DialogType::Alert:
            return "alert";
        case DialogType::Confirm:
            return "confirm";
        case DialogType::Prompt:
            return "prompt";
        case DialogType::BeforeUnload:
            return "beforeunload";
    }
    return "alert";
}

}  // namespace browser
