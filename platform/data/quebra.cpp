#include "nrw/quebra.h"

#include "nrw/exception.h"

namespace nrw {

// One break level. `value` is the level's field as it stood on the record
// where the walk last was (IniciarBloco); `open` tells whether the level has
// a group in progress, whose sums are `sums`.
struct TnQuebra::Level {
  std::string name;
  TField* field = nullptr;
  TextFunction text;
  LevelProcedure procedure;
  int kind = 0;
  bool invisible = false;
  Variant value;
  bool open = false;
  TnDoubleArray sums;

  std::string Text() const { return text ? text() : field->AsString(); }
};

namespace {

// NivelAtual is only meaningful inside a callback; it goes back to -1 when
// the callbacks are done, also when one of them throws.
class LevelScope {
 public:
  explicit LevelScope(int& level) : level_(level) {}
  ~LevelScope() { level_ = -1; }
  LevelScope(const LevelScope&) = delete;
  LevelScope& operator=(const LevelScope&) = delete;

 private:
  int& level_;
};

}  // namespace

TnQuebra::TnQuebra() = default;

TnQuebra::~TnQuebra() = default;

int TnQuebra::NivelCount() const { return static_cast<int>(levels_.size()); }

void TnQuebra::AddTotalizador(TField& field) {
  totalizers_.push_back(&field);
  for (Level& level : levels_) level.sums.resize(totalizers_.size(), 0.0);
}

void TnQuebra::AddQuebra(const std::string& name, TField& field, TextFunction text,
                         LevelProcedure procedure, int kind, bool invisible) {
  Level level;
  level.name = name;
  level.field = &field;
  level.text = std::move(text);
  level.procedure = std::move(procedure);
  level.kind = kind;
  level.invisible = invisible;
  level.sums.assign(totalizers_.size(), 0.0);
  levels_.push_back(std::move(level));
}

void TnQuebra::SetFieldQuebraPagina(TField& field) { page_field_ = &field; }

void TnQuebra::IniciarBloco() {
  const size_t count = levels_.size();
  // The outermost level whose group starts here: the first one without an
  // open group or whose field (or an earlier level's) changed.
  size_t first_start = count;
  std::vector<Variant> values(count);
  for (size_t k = 0; k < count; ++k) {
    values[k] = levels_[k].field->AsVariant();
    if (first_start == count && (!started_ || !levels_[k].open || values[k] != levels_[k].value)) {
      first_start = k;
    }
  }
  std::vector<double> amounts(totalizers_.size());
  for (size_t t = 0; t < totalizers_.size(); ++t) amounts[t] = totalizers_[t]->AsFloat();

  started_ = true;
  for (size_t k = 0; k < count; ++k) {
    Level& level = levels_[k];
    level.value = values[k];
    if (k >= first_start) {
      level.open = true;
      level.sums.assign(totalizers_.size(), 0.0);
    }
    for (size_t t = 0; t < amounts.size(); ++t) level.sums[t] += amounts[t];
  }

  // Outermost first; a level's own procedure runs just before its callback.
  LevelScope scope(nivel_atual_);
  for (size_t k = first_start; k < count; ++k) {
    nivel_atual_ = static_cast<int>(k);
    const Level& level = levels_[k];
    if (level.procedure) level.procedure();
    if (OnInicioQuebra) OnInicioQuebra(level.Text());
  }
}

void TnQuebra::FinalizarBloco() {
  if (levels_.empty()) return;
  const size_t count = levels_.size();
  TDataSet& data = levels_[0].field->DataSet();

  // Look at the next record, then put the cursor back where it was.
  size_t first_end = 0;  // at the end of the data every group ends
  if (!data.Eof()) {
    std::vector<Variant> here(count);
    for (size_t k = 0; k < count; ++k) here[k] = levels_[k].field->AsVariant();
    const int recno = data.RecNo();
    const bool bof = data.Bof();
    data.Next();
    if (data.Eof()) {
      data.SetRecNo(recno);  // Next did not move; clear the end flag
    } else {
      first_end = count;
      for (size_t k = 0; k < count; ++k) {
        if (levels_[k].field->AsVariant() != here[k]) {
          first_end = k;
          break;
        }
      }
      data.Prior();
    }
    if (bof) data.First();
  }

  // Close the ending groups before any callback runs, so that an exception
  // from one leaves a consistent object.
  std::vector<size_t> ending;
  for (size_t k = count; k-- > first_end;) {
    if (levels_[k].open) {
      levels_[k].open = false;
      ending.push_back(k);
    }
  }
  if (first_end == 0) started_ = false;

  LevelScope scope(nivel_atual_);
  for (size_t k : ending) {
    nivel_atual_ = static_cast<int>(k);
    const Level& level = levels_[k];
    const TnDoubleArray sums = level.sums;
    if (OnFimQuebra) OnFimQuebra(sums, level.Text());
  }
}

}  // namespace nrw
