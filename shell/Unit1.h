// The main form: the figure's window with its button and timer.
#pragma once

#include "platform/core/forms.h"
#include "platform/core/timer.h"

class TForm1 : public TForm {
 public:
  explicit TForm1(TComponent* AOwner);

  // Set by the layout when the form is created.
  TButton* Button1 = nullptr;
  TTimer* Timer1 = nullptr;

  // Draws the figure at the current state over what the window shows.
  void Button1Click(TObject* Sender);
  // Moves the animation one step on, erases the window and draws.
  void Timer1Timer(TObject* Sender);
};

extern TForm1* Form1;
