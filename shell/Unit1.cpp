#include "shell/Unit1.h"

#include "figure/animation.h"

TForm1* Form1 = nullptr;

namespace {

// RotationAngle and BendPhase: zero when the program starts, advanced only by
// the timer, kept for as long as the program runs.
AnimationState Animation;

// The form as the figure sees it: pixels go straight onto its canvas, and a
// repaint erases it to the form colour.
class FormSurface final : public FigureWindow {
 public:
  explicit FormSurface(TForm& form) : form_(form) {}
  void WritePixel(std::int32_t x, std::int32_t y, TColor color) override { form_.Canvas()->SetPixel(x, y, color); }
  void Repaint() override { form_.Repaint(); }

 private:
  TForm& form_;
};

}  // namespace

TForm1::TForm1(TComponent* AOwner) : TForm(AOwner) {
  ApplyLayout("TFORM1", {
                            PublishedField("Button1", Button1),
                            PublishedField("Timer1", Timer1),
                            PublishedMethod("Button1Click", this, &TForm1::Button1Click),
                            PublishedMethod("Timer1Timer", this, &TForm1::Timer1Timer),
                        });
}

void TForm1::Button1Click(TObject* /*Sender*/) {
  FormSurface surface(*this);
  Draw(Animation, surface);
}

void TForm1::Timer1Timer(TObject* Sender) {
  FormSurface surface(*this);
  Tick(Animation, surface, [&] { Button1Click(Sender); });
}
