#include "ui/notification.h"

#include <algorithm>
#include <cctype>
#include <utility>

#include "output/common/report.h"
#include "output/common/utf8_path.h"

namespace lorvane {

std::string_view notification_title(Told told) {
  switch (told) {
    case Told::save_failure:
      return "文件没有保存";
    case Told::print_failure:
      return "没有打印";
    case Told::print_notice:
      return "打印提示";
    case Told::print_waiting:
      return "还没有打印";
    case Told::failure:
      break;
  }
  return "Lorvane 出错了";
}

namespace {

// `text` as valid UTF-8: each byte that begins no whole, shortest-form
// sequence of a code point is replaced by U+FFFD.
std::string valid_utf8(std::string_view text) {
  std::string out;
  for (size_t i = 0; i < text.size();) {
    const unsigned char lead = static_cast<unsigned char>(text[i]);
    size_t length = lead < 0x80                   ? 1
                    : lead >= 0xC2 && lead < 0xE0 ? 2
                    : lead >= 0xE0 && lead < 0xF0 ? 3
                    : lead >= 0xF0 && lead < 0xF5 ? 4
                                                  : 0;
    for (size_t k = 1; k < length; ++k) {
      const unsigned char next =
          i + k < text.size() ? static_cast<unsigned char>(text[i + k]) : 0;
      // The second byte's range also rules out overlong forms, surrogates
      // and code points past U+10FFFF.
      const unsigned char low = k > 1          ? 0x80
                                : lead == 0xE0 ? 0xA0
                                : lead == 0xF0 ? 0x90
                                               : 0x80;
      const unsigned char high = k > 1          ? 0xBF
                                 : lead == 0xED ? 0x9F
                                 : lead == 0xF4 ? 0x8F
                                                : 0xBF;
      if (next < low || next > high) length = 0;
    }
    if (length == 0) {
      out += "\uFFFD";
      ++i;
    } else {
      out.append(text.substr(i, length));
      i += length;
    }
  }
  return out;
}

// The code points of valid UTF-8, each as its bytes.
std::vector<std::string_view> code_points(std::string_view text) {
  std::vector<std::string_view> points;
  for (size_t i = 0; i < text.size();) {
    size_t end = i + 1;
    while (end < text.size() &&
           (static_cast<unsigned char>(text[end]) & 0xC0) == 0x80)
      ++end;
    points.push_back(text.substr(i, end - i));
    i = end;
  }
  return points;
}

// Where the paths of a text are, as [begin, end) of its code points: from a
// "/" (or a drive's "d:/", "D:\\") that begins the text or follows a blank,
// to the ": " or line's end that follows it. A path may hold blanks.
std::vector<std::pair<size_t, size_t>> paths_in(
    const std::vector<std::string_view>& points) {
  std::vector<std::pair<size_t, size_t>> paths;
  auto is = [&](size_t i, char c) {
    return i < points.size() && points[i].size() == 1 && points[i][0] == c;
  };
  for (size_t i = 0; i < points.size(); ++i) {
    if (i > 0 && !is(i - 1, ' ') && !is(i - 1, '\n')) continue;
    const bool drive = points[i].size() == 1 &&
                       std::isalpha(static_cast<unsigned char>(points[i][0])) &&
                       is(i + 1, ':') && (is(i + 2, '/') || is(i + 2, '\\'));
    if (!drive && !is(i, '/')) continue;
    size_t end = i + 1;
    while (end < points.size() && !is(end, '\n') &&
           !(is(end, ':') && (end + 1 == points.size() || is(end + 1, ' '))))
      ++end;
    paths.emplace_back(i, end);
    i = end;
  }
  return paths;
}

}  // namespace

std::string notification_body(const std::vector<std::string>& messages,
                              size_t limit) {
  std::string joined;
  for (std::string_view message : messages) {
    for (std::string_view what : {"save workbook: ", "print: "})
      if (message.starts_with(what)) {
        message.remove_prefix(what.size());
        break;
      }
    if (!joined.empty()) joined += '\n';
    joined += message;
  }
  const std::string body = valid_utf8(joined);
  std::vector<std::string_view> points = code_points(body);
  if (points.size() <= limit) return body;
  // Too long: the longest paths lose their middles first (their start and
  // the file's name stay, and so does the reason after them), each down to
  // no less than 16 code points; then the end goes.
  static constexpr std::string_view kEllipsis = "…";
  static constexpr size_t kShortestPath = 16;
  auto paths = paths_in(points);
  std::sort(paths.begin(), paths.end(), [](const auto& a, const auto& b) {
    return a.second - a.first > b.second - b.first;
  });
  size_t over = points.size() - limit;
  std::vector<std::pair<size_t, size_t>> gaps;  // [from, to) dropped
  for (const auto& [begin, end] : paths) {
    if (over == 0) break;
    const size_t length = end - begin;
    if (length <= kShortestPath) continue;
    // The "…" takes one place of what is dropped.
    const size_t drop = std::min(over + 1, length - kShortestPath + 1);
    const size_t keep = length - drop;
    const size_t head = keep / 3;
    gaps.emplace_back(begin + head, begin + head + drop);
    over -= drop - 1;
  }
  std::string out;
  size_t kept = 0;
  for (size_t i = 0; i < points.size(); ++kept) {
    if (over > 0 && kept == limit - 1) {
      out += kEllipsis;
      break;
    }
    auto gap = std::find_if(gaps.begin(), gaps.end(),
                            [i](const auto& g) { return g.first == i; });
    if (gap != gaps.end()) {
      out += kEllipsis;
      i = gap->second;
    } else {
      out += points[i++];
    }
  }
  return out;
}

namespace {

// One row of what the user is told: for a title and a cause, the body, with
// {file}, {folder}, {printer}, {program} and {log} standing for the names.
// A cause a title has no row for is told as that title's "other".
struct ToldRow {
  Told told;
  Cause cause;
  std::string_view body;
};

// Said first of every failed print: the file was saved.
#define SAVED_NOT_PRINTED "练习题已保存（{file}），但没有打印："
#define ASK_FOR_HELP \
  "如果还不行，请把记录文件{log}交给帮您维护电脑的人（{log_how}）。"
// Said of every job that waits on its printer: it is kept.
#define KEPT "练习题{file}还在打印队列里，"
#define NO_SECOND_CLICK "不用再点一次。"
// A program passed over is not tried again until the program is started
// anew.
#define NOT_AGAIN "在关掉 Lorvane 之前，不会再用{program}打印。"

constexpr ToldRow kToldRows[] = {
    {Told::save_failure, Cause::drive_missing,
     "找不到{folder}，练习题没有保存，也没有打印。"
     "请确认{folder}可以使用后，再点一次。"},
    {Told::save_failure, Cause::not_a_folder,
     "{folder}不是文件夹（有个同名的文件占着这个名字），练习题没有保存，"
     "也没有打印。请把那个文件改名或移走后，再点一次。"},
    {Told::save_failure, Cause::no_permission,
     "这台电脑不允许在{folder}里保存文件，练习题没有保存，也没有打印。"
     "请让管理这台电脑的人打开{folder}的写入权限后，再点一次。"},
    {Told::save_failure, Cause::not_yours,
     "{folder}里的{file}属于这台电脑上的另一个用户（可能是以前用管理员身份"
     "运行时留下的），不能替换它，练习题没有保存，也没有打印。"
     "请让管理这台电脑的人把这个文件删掉，或把它和{folder}改归您所有后，"
     "再点一次。"},
    {Told::save_failure, Cause::disk_full,
     "{folder}已经满了，练习题没有保存，也没有打印。"
     "请删掉一些不用的文件，腾出地方后，再点一次。"},
    {Told::save_failure, Cause::file_held,
     "{file}正在别的程序里打开着，新的练习题没有保存，也没有打印。"
     "请先关闭 WPS 或 Excel 中打开的{file}，再点一次。"},
    {Told::save_failure, Cause::read_only_file,
     "{folder}里的{file}被设成了“只读”，不能替换，新的练习题没有保存，"
     "也没有打印。请右键点这个文件，在“属性”里取消“只读”后，再点一次。"},
    {Told::save_failure, Cause::name_refused,
     "{folder}里{file}这个位置不能保存文件（那里可能有个同名的文件夹），"
     "练习题没有保存，也没有打印。请把它改名或移走后，再点一次。"},
    {Told::save_failure, Cause::other,
     "练习题没有保存，也没有打印。请再点一次；" ASK_FOR_HELP},
    {Told::print_failure, Cause::no_printer,
     SAVED_NOT_PRINTED "这台电脑还没有设好默认打印机。"
                       "请在系统设置里选好默认打印机后，再点一次。"},
    {Told::print_failure, Cause::default_printer_gone,
     SAVED_NOT_PRINTED
     "您设的默认{printer}已经找不到了（可能被删掉或改了名字）。"
     "请在系统设置里重新选好默认打印机后，再点一次。"},
    {Told::print_failure, Cause::server_unreachable,
     SAVED_NOT_PRINTED "这台电脑的打印服务没有运行（或没有响应）。"
                       "请重新启动电脑后，再点一次；" ASK_FOR_HELP},
    {Told::print_failure, Cause::printer_refuses,
     SAVED_NOT_PRINTED "{printer}现在不接受打印。"
                       "请在打印机设置里恢复这台打印机后，再点一次。"},
    {Told::print_failure, Cause::job_stopped,
     SAVED_NOT_PRINTED "打印任务在{printer}上被取消或中断了。"
                       "请检查打印机后，再点一次。"},
    {Told::print_failure, Cause::program_busy,
     SAVED_NOT_PRINTED "{program}一直在忙，没有接手打印。"
                       "请关掉{program}里弹出的窗口，或等它忙完后，再点一次。"},
    {Told::print_failure, Cause::program_stuck,
     SAVED_NOT_PRINTED "{program}很久没有响应。它里面如果有您没保存的文件，"
                       "请先回到{program}回答它弹出的问题、保存文件，"
                       "再关闭{program}，然后再点一次。"},
    {Told::print_failure, Cause::program_stuck_ended,
     SAVED_NOT_PRINTED "{program}很久没有响应，Lorvane 已经关掉了它为这次打印"
                       "打开的{program}（您自己打开的{program}不会被关掉）。"
                       "请再点一次。"},
    {Told::print_failure, Cause::program_ended,
     SAVED_NOT_PRINTED "{program}在打印时意外退出了。请再点一次。"},
    {Told::print_failure, Cause::program_refuses,
     SAVED_NOT_PRINTED "{program}拒绝了打印。"
                       "请打开{program}看看它是否需要激活或设置，再点一次。"},
    {Told::print_failure, Cause::printer_fault,
     SAVED_NOT_PRINTED "{program}说打印机出了问题，没能打印。"
                       "请检查打印机是否开机、连好线、有纸，再点一次。"},
    {Told::print_failure, Cause::unreadable_file,
     SAVED_NOT_PRINTED "保存的文件读不出来。请再点一次，重新生成。"},
    {Told::print_failure, Cause::other,
     SAVED_NOT_PRINTED "请再点一次；" ASK_FOR_HELP},
    {Told::print_waiting, Cause::printer_unreachable,
     "连不上{printer}（可能没有开机、没有连好线，或网络断了）。" KEPT
     "接通后会自动打印出来。请打开打印机、连好线，" NO_SECOND_CLICK},
    {Told::print_waiting, Cause::printer_busy,
     "{printer}一直没有接收这份练习题（它可能正在打印别人的文件，"
     "也可能没有开机）。" KEPT "打印机空下来后会自动打印出来。"
     "如果打印机没有在打印，请打开它、连好线，" NO_SECOND_CLICK},
    {Told::print_waiting, Cause::paper_out,
     "{printer}没有纸了。" KEPT "放好纸后会自动打印出来。"
     "请在纸盒里放好纸，" NO_SECOND_CLICK},
    {Told::print_waiting, Cause::input_tray_missing,
     "{printer}的纸盒没有装好。" KEPT "装好后会自动打印出来。"
     "请把纸盒推回打印机里装好，" NO_SECOND_CLICK},
    {Told::print_waiting, Cause::paper_jam,
     "{printer}卡纸了。" KEPT "取出卡住的纸后会自动打印出来。"
     "请按打印机上的提示取出卡纸，" NO_SECOND_CLICK},
    {Told::print_waiting, Cause::door_open,
     "{printer}的前盖或盖板开着。" KEPT "关好后会自动打印出来。"
     "请把打印机的前盖、盖板都关好，" NO_SECOND_CLICK},
    {Told::print_waiting, Cause::marker_empty,
     "{printer}的墨粉或墨水用完了。" KEPT "换上新的后会自动打印出来。"
     "请换上新的粉盒或墨盒，" NO_SECOND_CLICK},
    {Told::print_waiting, Cause::marker_waste_full,
     "{printer}的废粉盒（或废墨仓）满了。" KEPT
     "换好后会自动打印出来。请按打印机上的提示更换废粉盒，"
     "或请帮您维护电脑的人来换，" NO_SECOND_CLICK},
    {Told::print_waiting, Cause::output_full,
     "{printer}的出纸托盘满了。" KEPT "拿走后会接着打印。"
     "请把出纸托盘上打好的纸拿走，" NO_SECOND_CLICK},
    {Told::print_waiting, Cause::printer_error,
     "{printer}出了错，停下来了。" KEPT "打印机恢复后会打印出来。"
     "请检查打印机是否开机、连好线、有纸，再在打印机设置里恢复这台打印机"
     "，" NO_SECOND_CLICK},
    {Told::print_waiting, Cause::printer_paused,
     "{printer}被暂停了。" KEPT "恢复后会打印出来。"
     "请在打印机设置里恢复这台打印机，" NO_SECOND_CLICK},
    {Told::print_waiting, Cause::job_paused,
     "练习题{file}在{printer}的打印队列里被暂停了，打印机本身没有暂停。"
     "请打开这台打印机的打印队列，选中{file}"
     "，点“继续”（或“恢复”），" NO_SECOND_CLICK},
    {Told::print_waiting, Cause::job_retry_later,
     "{printer}这次没能打印（可能没有开机或没有连好线）。" KEPT
     "过几分钟会自动再试。请打开打印机、连好线，" NO_SECOND_CLICK},
    {Told::print_waiting, Cause::other,
     KEPT "打印机准备好后会打印出来。" NO_SECOND_CLICK},
    {Told::print_notice, Cause::printing_again,
     "{printer}已恢复，练习题{file}正在打印。"},
    {Told::print_notice, Cause::paper_set_aside,
     "练习题{file}用{printer}自己的纸张打印，因为您选的纸张这台打印机没有。"},
    {Told::print_notice, Cause::program_left_open,
     "练习题{file}已经送去打印，只是{program}打印后没有正常关闭。"
     "不用再点一次；如果{program}的窗口还开着，请先保存您在里面的文件，"
     "再把它关掉。"},
    {Told::print_notice, Cause::program_busy,
     "{program}没有响应（可能需要激活，或在等人回答它弹出的问题），"
     "这次{by}打印。练习题{file}已经送去打印了，不用再点一次。" NOT_AGAIN},
    {Told::print_notice, Cause::program_stuck,
     "{program}很久没有响应，这次{by}打印。练习题{file}已经送去打印了，"
     "不用再点一次。{program}里面如果有您没保存的文件，"
     "请先回到{program}回答它弹出的问题、保存文件，再关闭它。" NOT_AGAIN},
    {Told::print_notice, Cause::program_stuck_ended,
     "{program}很久没有响应，Lorvane 关掉了它为打印打开的{program}，"
     "您自己的{program}没有动。这次{by}打印，练习题{file}已经送去打印了，"
     "不用再点一次。" NOT_AGAIN},
    {Told::print_notice, Cause::program_still_stuck,
     "练习题{file}已经{by}送去打印了，不用再点一次；这次没有用{program}打印，"
     "因为上次打印时它没有响应。"
     "请先回到{program}回答它弹出的问题、保存您的文件，再关闭{program}；"
     "关不掉的话，请在任务管理器里结束它。" NOT_AGAIN},
    {Told::print_notice, Cause::program_not_started,
     "练习题{file}已经{by}送去打印了，不用再点一次；这次没有用{program}打印，"
     "因为它没有启动起来。如果总是这样，请重新启动电脑，"
     "或请帮您维护电脑的人检查{program}。" NOT_AGAIN},
    {Told::print_notice, Cause::other,
     "练习题{file}正在打印，但可能没有完全按要求打印。"
     "如果没有打印出来，请再点一次；" ASK_FOR_HELP},
    {Told::failure, Cause::other,
     "Lorvane 出了问题，没能完成这一步。请关闭 Lorvane "
     "后重新打开；" ASK_FOR_HELP},
};

#undef SAVED_NOT_PRINTED
#undef ASK_FOR_HELP
#undef KEPT
#undef NOT_AGAIN

// Where the log is and how to reach it: its folder is hidden.
#ifdef _WIN32
constexpr std::string_view kLogHow =
    "在文件资源管理器的地址栏里输入 %LOCALAPPDATA%\\Lorvane "
    "后按回车，就能找到它";
#else
constexpr std::string_view kLogHow =
    "它在隐藏的文件夹里：在文件管理器中按 Ctrl+H 就能看到";
#endif

// Chinese punctuation, which takes no blank beside it.
constexpr std::string_view kMarks[] = {"，", "。", "；", "：", "（",
                                       "）", "、", "“",  "”"};

}  // namespace

std::string program_shown(std::string_view prog_id) {
  auto named = [&](std::string_view name) {
    const std::string_view head = prog_id.substr(0, prog_id.find('.'));
    return head.size() == name.size() &&
           std::equal(head.begin(), head.end(), name.begin(),
                      [](char a, char b) {
                        return std::tolower(static_cast<unsigned char>(a)) ==
                               std::tolower(static_cast<unsigned char>(b));
                      });
  };
  if (named("Excel")) return "Excel";
  if (named("KET") || named("ET")) return "WPS 表格";
  return std::string(prog_id);
}

std::string told_body(Told told, Cause cause, const BodyNames& names) {
  // The cause's row, else the title's "other".
  const ToldRow* row = nullptr;
  for (Cause wanted : {cause, Cause::other})
    for (const ToldRow& r : kToldRows)
      if (row == nullptr && r.told == told && r.cause == wanted) row = &r;
  // A name stands apart from the Chinese around it by a blank (marked here
  // as kApart until the names are in); a name that is not given is said in
  // words.
  static constexpr char kApart = '\x01';
  auto apart = [](const std::string& name) {
    return std::string(1, kApart) + name + kApart;
  };
  const std::pair<std::string_view, std::string> names_of[] = {
      {"{file}", apart(names.file)},
      {"{folder}", names.folder.empty() ? "保存的文件夹" : apart(names.folder)},
      {"{printer}",
       names.subject.empty() ? "打印机" : "打印机“" + names.subject + "”"},
      {"{program}", names.subject.empty()
                        ? "表格程序（WPS 或 Excel）"
                        : apart(program_shown(names.subject))},
      {"{by}", names.printed_by.empty()
                   ? "由 Lorvane 自己"
                   : "用" + apart(program_shown(names.printed_by))},
      {"{log}", apart(names.log.empty() ? "lorvane.log" : names.log)},
      {"{log_how}", std::string(kLogHow)},
  };
  std::string body(row != nullptr ? row->body : std::string_view());
  // A printer that also stopped its queue prints only once the queue is
  // resumed, after what holds it is mended.
  static constexpr std::string_view kNoSecondClick = "，" NO_SECOND_CLICK;
  if (names.resume_queue && told == Told::print_waiting &&
      cause != Cause::printer_paused && cause != Cause::printer_error &&
      body.ends_with(kNoSecondClick))
    body.insert(body.size() - kNoSecondClick.size() + 3,
                "再在打印机设置里恢复这台打印机，");
  // A click again on a printer that holds a job makes another copy that
  // waits too.
  if (told == Told::print_waiting && names.copies_waiting > 1)
    body += "现在共有 " + std::to_string(names.copies_waiting) +
            " 份练习题在等这台打印机，好了以后都会打印出来。";
  for (const auto& [name, text] : names_of)
    for (size_t at; (at = body.find(name)) != std::string::npos;)
      body.replace(at, name.size(), text);
  // Such a blank stays only between Latin letters and Chinese: none beside
  // Chinese punctuation, between two Chinese characters ("D 盘" before
  // "可以"), at the ends, or twice. The names' own blanks stay as they are.
  auto mark_at = [](std::string_view text, bool end) {
    return std::any_of(std::begin(kMarks), std::end(kMarks),
                       [&](std::string_view m) {
                         return end ? text.ends_with(m) : text.starts_with(m);
                       });
  };
  std::string out;
  for (size_t i = 0; i < body.size(); ++i) {
    if (body[i] != kApart) {
      out += body[i];
      continue;
    }
    const std::string_view rest = std::string_view(body).substr(i + 1);
    if (rest.empty() || out.empty() || rest[0] == kApart || rest[0] == ' ' ||
        out.back() == ' ' || mark_at(rest, false) || mark_at(out, true))
      continue;
    if (static_cast<unsigned char>(out.back()) >= 0x80 &&
        static_cast<unsigned char>(rest[0]) >= 0x80)
      continue;
    out += ' ';
  }
  return out;
}

#undef NO_SECOND_CLICK

void report_failure(std::string_view message) {
  report_line(message);
  BodyNames names;
  names.log = path_utf8(log_path());
  notify_user(Told::failure, {told_body(Told::failure, Cause::other, names)});
}

}  // namespace lorvane
