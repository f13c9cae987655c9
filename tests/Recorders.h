// Recording fakes of the two interfaces the commands talk to: they answer from a script and
// write down every call in order, so a test can check what the user would have seen.
#pragma once

#include <deque>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "commands/CockpitWindow.h"
#include "commands/Dialogs.h"
#include "commands/PreviewCanvas.h"

namespace vantorel::test {

class RecordingDialogs : public Dialogs {
 public:
  // Scripted answers, used up front to back; a question with no answer left gets No / Cancel.
  std::deque<bool> confirmAnswers;
  std::deque<std::optional<std::filesystem::path>> openAnswers;
  std::deque<std::optional<std::filesystem::path>> saveAnswers;
  std::deque<std::optional<std::filesystem::path>> folderAnswers;
  // Folders the user moves through in the folder dialog before answering: the rule's verdict
  // for each is recorded as "rule:<path>=0|1".
  std::vector<std::filesystem::path> folderWalk;

  std::vector<std::string> calls;

  void Message(const std::string& t) override { calls.push_back("message:" + t); }
  void Information(const std::string& t) override { calls.push_back("information:" + t); }
  void Error(const std::string& t) override { calls.push_back("error:" + t); }
  void UncaughtError(const std::string& t) override { calls.push_back("uncaught:" + t); }
  bool Confirm(Question, const std::string& t) override {
    calls.push_back("confirm:" + t);
    return Next(confirmAnswers).value_or(false);
  }
  // The folder the last open dialog started in.
  std::filesystem::path openFolder;

  void About(const std::string& t, const std::string& homepage) override {
    calls.push_back("about:" + t + "|" + homepage);
  }
  std::optional<std::filesystem::path> OpenFile(const FileDialogSpec& spec,
                                                const std::filesystem::path& initialFolder) override {
    calls.push_back(std::string("open:") + spec.title);
    openFolder = initialFolder;
    return Next(openAnswers).value_or(std::nullopt);
  }
  std::optional<std::filesystem::path> SaveFile(const FileDialogSpec& spec, const std::filesystem::path& name,
                                                const std::filesystem::path& folder) override {
    calls.push_back(std::string("save:") + spec.title + "|" + name.string() + "|" + folder.string());
    return Next(saveAnswers).value_or(std::nullopt);
  }
  std::optional<std::filesystem::path> BrowseFolder(
      const FolderDialogSettings& settings,
      const std::function<bool(const std::filesystem::path&)>& okEnabled) override {
    calls.push_back("folder:" + settings.statusText + "|" + settings.selection.string());
    for (const auto& p : folderWalk) calls.push_back("rule:" + p.string() + "=" + (okEnabled(p) ? "1" : "0"));
    return Next(folderAnswers).value_or(std::nullopt);
  }

 private:
  template <typename T>
  static std::optional<T> Next(std::deque<T>& answers) {
    if (answers.empty()) return std::nullopt;
    T a = answers.front();
    answers.pop_front();
    return a;
  }
};

// A window that records every call by name and keeps the resulting state in a canvas.
class RecordingWindow : public CockpitWindow {
 public:
  std::vector<std::string> calls;
  PreviewCanvas canvas;
  bool markersVisible = false;
  bool commandsEnabled = false;
  int windowHeight = 366;
  int fileInfoTop = 272;
  int pictureWidth = 0, pictureHeight = 0;
  PreviewSource original;
  std::map<Element, std::string> tips;

  void SetCockpitTypeText(const std::string& t) override {
    calls.push_back("type:" + t);
    canvas.SetCockpitTypeText(t);
  }
  void SetTypeGeometry(const TypeGeometry& g) override {
    calls.push_back("geometry:" + std::string(g.typeText));
    windowHeight = g.windowHeight;
    fileInfoTop = g.fileInfoTop;
    canvas.SetTypeGeometry(g);
  }
  void SetMarkerSize(Element m, int w, int h) override {
    calls.push_back("size:" + std::string(ElementName(m)));
    canvas.SetMarkerSize(m, w, h);
  }
  void SetMarkerLeft(Element m, int left) override {
    calls.push_back("left:" + std::string(ElementName(m)));
    canvas.SetMarkerLeft(m, left);
  }
  void SetMarkerTop(Element m, int top) override {
    calls.push_back("top:" + std::string(ElementName(m)));
    canvas.SetMarkerTop(m, top);
  }
  void ShowMarkers() override {
    calls.push_back("show markers");
    markersVisible = true;
    canvas.ShowMarkers();
  }
  // Tooltips are kept apart from the calls, by marker.
  void SetMarkerTip(Element m, const std::string& tip) override { tips[m] = tip; }
  void ShowPicture(Picture24 p, const PreviewSource& o) override {
    calls.push_back("picture:" + std::to_string(p.Width()) + "x" + std::to_string(p.Height()));
    pictureWidth = p.Width();
    pictureHeight = p.Height();
    original = o;
    canvas.ShowPicture(p, o);
  }
  void SetVersionText(const std::string& t) override {
    calls.push_back("version:" + t);
    canvas.SetVersionText(t);
  }
  void SetCommandsEnabled(bool on) override {
    calls.push_back(on ? "enable" : "disable");
    commandsEnabled = on;
    canvas.SetCommandsEnabled(on);
  }
};

}  // namespace vantorel::test
