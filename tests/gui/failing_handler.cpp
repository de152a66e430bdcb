// failing-handler: a form whose timer handler fails on every tick, as a
// handler that raises an error would. The application reports each error in
// a box of its own, captioned with the title, while the timer goes on.
#include "platform/core/application.h"
#include "platform/core/embedded_resources.h"
#include "platform/core/timer.h"

// It has no layout, icon or other resource of its own.
const EmbeddedResource kEmbeddedResources[] = {{{}, {}}};

namespace {

void Program() {
  TForm* form = nullptr;
  Application->CreateForm(form);
  form->SetCaption("Form1");
  form->SetClientSize(200, 100);
  auto* timer = form->CreateComponent<TTimer>();
  timer->SetInterval(300);
  timer->SetOnTimer([](TObject*) { throw Exception("the handler failed"); });
  Application->Run();
}

}  // namespace

int main(int argc, char** argv) {
  const ProgramInfo info{.name = "failing-handler",
                         .title = "failing-handler",
                         .version = "0",
                         .description = "A form whose timer handler fails on every tick.",
                         .windowClass = "failing-handler",
                         .iconResource = "MAINICON",
                         .language = "ru"};
  return RunApplication(argc, argv, info, Program);
}
