#include "platform/core/form_loader.h"

#include <string>

#include "platform/core/exceptions.h"
#include "platform/core/forms.h"
#include "platform/core/timer.h"

class FormLoader {
 public:
  FormLoader(TForm& form, std::string_view resourceName) : form_(form), resource_(resourceName) {}

  void Apply(const LayoutObject& root) {
    form_.Name = root.name;
    SetProperties(form_, root);
    for (const LayoutObject& child : root.children) {
      if (!child.children.empty()) {
        const LayoutObject& nested = child.children.front();
        Fail(nested.name, "", nested.line, "only the form can own components");
      }
      TComponent* component = Create(child);
      component->Name = child.name;
      BindField(child, component);
      SetProperties(*component, child);
    }
    form_.Loaded();
  }

 private:
  TComponent* Create(const LayoutObject& object) {
    if (object.className == "TButton") return form_.CreateComponent<TButton>(form_);
    if (object.className == "TTimer") return form_.CreateComponent<TTimer>();
    Fail(object.name, "", object.line, "class " + object.className + " not found");
  }

  void BindField(const LayoutObject& object, TComponent* component) {
    for (const TForm::Published& p : form_.published_) {
      if (p.name != object.name || !p.field) continue;
      if (!p.field(component)) {
        Fail(object.name, "", object.line, "the form's field is not of class " + object.className);
      }
      return;
    }
  }

  void SetProperties(TComponent& component, const LayoutObject& object) {
    for (const LayoutProperty& property : object.properties) {
      bool known = false;
      try {
        known = component.SetProperty(property.name, property.value);
      } catch (const Exception& error) {
        Fail(object.name, property.name, property.line, error.what());
      }
      if (!known) Fail(object.name, property.name, property.line, "property does not exist");
    }
  }

  // Names the component, the property and the line.
  [[noreturn]] void Fail(const std::string& component, const std::string& property, int line,
                         const std::string& what) const {
    const std::string where = property.empty() ? component : component + "." + property;
    throw EReadError("Error reading " + where + " (" + std::string(resource_) + " line " + std::to_string(line) +
                     "): " + what);
  }

  TForm& form_;
  std::string_view resource_;
};

void LoadFormLayout(TForm& form, std::string_view resourceName, const LayoutObject& layout) {
  FormLoader(form, resourceName).Apply(layout);
}
