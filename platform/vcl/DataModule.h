// A data module: a named container of database components that lives as long as the
// application object that owns it. Its creation event runs once, right after construction,
// when the application creates it. No Qt here: the data modules include this header only.
#pragma once
#include <string>

namespace veldorin::vcl {

class TComponent {
 public:
  explicit TComponent(std::string name) : name_(std::move(name)) {}
  virtual ~TComponent() = default;
  TComponent(const TComponent&) = delete;
  TComponent& operator=(const TComponent&) = delete;
  const std::string& Name() const { return name_; }

 private:
  std::string name_;
};

class TDataModule : public TComponent {
 public:
  using TComponent::TComponent;
  // Runs the creation event (the application calls it once).
  void Create() { DataModuleCreate(); }

 protected:
  virtual void DataModuleCreate() {}
};

}  // namespace veldorin::vcl
