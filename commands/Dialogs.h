// What a command asks of the user and tells the user. The window answers with real message
// boxes, vantorel-cli from its flags and its output, the tests with scripted answers.
// Texts are UTF-8.
#pragma once

#include <string>

namespace vantorel {

class Dialogs {
 public:
  virtual ~Dialogs() = default;
  // Plain message box: the application title as caption, no icon, one OK button.
  virtual void Message(const std::string& text) = 0;
  // Information box: caption "Information", one "OK" button.
  virtual void Information(const std::string& text) = 0;
  // Error box: caption "Error", one "OK" button.
  virtual void Error(const std::string& text) = 0;
  // Confirmation box: caption "Confirm", "&Yes" and "&No"; true only when Yes is chosen.
  virtual bool Confirm(const std::string& text) = 0;
};

}  // namespace vantorel
