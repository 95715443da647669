// The cover sheet editor's controls, its checks before it closes with OK and
// the buttons that open the phone book, the sender information and the
// template picker.
#include "app/coversheet/createeditcoversheet.h"

#include <QCheckBox>
#include <QFormLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QTimer>
#include <QVBoxLayout>

#include "app/help/helpwindow.h"
#include "app/phonebook/phonebook.h"
#include "app/preferences/getsenderinfo.h"
#include "app/coversheet/templatepicker.h"
#include "app/settings/settings.h"
#include "platform/paths.h"
#include "platform/qt/dialogs.h"
#include "platform/qt/widgets.h"

namespace qv {

namespace fs = std::filesystem;

namespace {

constexpr int kHelpTopic = 1029;
constexpr const char* kFlagsHint =
    "Click the appropriate importance flags - these\nwill be used to create the fax cover sheet";

}  // namespace

QString MissingTemplateText(const QString& name) {
  return QString("The fax cover template \"%1\" is not in the template folder\n%2.\n\n"
                 "Choose another template with \"Select Fax Cover Template\". Saving with this one makes the "
                 "cover sheet a blank page.")
      .arg(name, QString::fromStdString(CoverTemplateFolder().string()));
}

QString SaveWithoutTemplateQuestion(const QString& name) {
  return QString("The fax cover template \"%1\" does not exist, so the cover sheet will be a blank page.\n\n"
                 "Save the blank cover sheet?")
      .arg(name);
}

TCreateEditQuickFax::TCreateEditQuickFax(QWidget* parent) : QDialog(parent) {
  setObjectName("CreateEditQuickFax");
  setWindowTitle("Fax Cover Sheet Editor");
  setModal(true);
  // No border icons: the dialog ends through its own buttons.
  setWindowFlags(Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint);

  auto* layout = new QVBoxLayout(this);
  auto* form = new QFormLayout;
  Recipient = NamedEdit(this, "Recipient");
  Recipient->setToolTip("Enter the recipient of the fax here");
  RecipientFax = NamedEdit(this, "RecipientFax");
  RecipientFax->setToolTip(
      "Enter the fax number of the recipient here. You\ncan also click on the Phonebook button to \nselect an entry.");
  Regarding = NamedEdit(this, "Regarding");
  Regarding->setToolTip("Enter the 'regarding' or 'subject' of the fax\ncover sheet");
  FaxMessage = new QPlainTextEdit(this);
  FaxMessage->setObjectName("FaxMessage");
  FaxMessage->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
  FaxMessage->setTabChangesFocus(true);
  FaxMessage->setToolTip("Type in the message or body of the fax \ncover sheet here.");
  Notes = NamedEdit(this, "Notes", 50);
  Notes->setToolTip(
      "Enter notes you want to remember about this\nfax here (they will not be part of the fax - they\nare for your "
      "own reference)");
  Codes = NamedEdit(this, "Codes", 25);
  Codes->setToolTip(
      "Enter codes you want to assign to this\nfax here (they will not be part of the fax - they\nare for your own "
      "reference)");
  AddressButton = NamedButton(this, "AddressButton", "&Phonebook");
  AddressButton->setToolTip("Click here to access the Phone Book");

  auto* recipientRow = new QHBoxLayout;
  recipientRow->addWidget(Recipient, 1);
  recipientRow->addWidget(AddressButton);
  form->addRow("Recipient", recipientRow);
  form->addRow("Recipient Fax Number", RecipientFax);
  form->addRow("Regarding", Regarding);
  form->addRow("Message", FaxMessage);
  for (QLineEdit* e : {Recipient, RecipientFax, Regarding}) e->setMinimumWidth(360);
  layout->addLayout(form, 1);

  ImportanceFlags = new QGroupBox("Importance Flags", this);
  ImportanceFlags->setObjectName("ImportanceFlags");
  auto* flags = new QHBoxLayout(ImportanceFlags);
  cUrgent = NamedCheck(ImportanceFlags, "cUrgent", "Urgent");
  cForReview = NamedCheck(ImportanceFlags, "cForReview", "For Review");
  cPleaseComment = NamedCheck(ImportanceFlags, "cPleaseComment", "Please Comment");
  cPleaseReply = NamedCheck(ImportanceFlags, "cPleaseReply", "Please Reply");
  cPleaseRecycle = NamedCheck(ImportanceFlags, "cPleaseRecycle", "Please Recycle");
  for (QCheckBox* c : {cUrgent, cForReview, cPleaseComment, cPleaseReply, cPleaseRecycle}) {
    c->setToolTip(kFlagsHint);
    flags->addWidget(c);
  }
  layout->addWidget(ImportanceFlags);

  auto* own = new QFormLayout;
  own->addRow("Notes", Notes);
  own->addRow("Codes", Codes);
  layout->addLayout(own);

  auto* templateRow = new QHBoxLayout;
  templateRow->addWidget(new QLabel("Using Fax Cover Template:", this));
  CurrentQFileLabel = new QLabel(this);
  CurrentQFileLabel->setObjectName("CurrentQFileLabel");
  templateRow->addWidget(CurrentQFileLabel, 1);
  ExplorerButton1 = NamedButton(this, "ExplorerButton1", "&Select Fax Cover Template");
  ExplorerButton1->setToolTip("Select the Fax Cover Template to be used as to\ncreate your cover sheet");
  templateRow->addWidget(ExplorerButton1);
  layout->addLayout(templateRow);

  ChangeSenderInfoButton = NamedButton(this, "ChangeSenderInfoButton", "&Change Sender Info");
  OkButton = NamedButton(this, "OkButton", "&Save");
  OkButton->setToolTip("Save changes");
  OkButton->setDefault(true);
  Cancelbutton = NamedButton(this, "Cancelbutton", "Cance&l");
  Cancelbutton->setToolTip("Cancel changes");
  Helpbutton = NamedButton(this, "Helpbutton", "&Help");
  Helpbutton->setToolTip("Get Windows help");
  auto* buttons = new QHBoxLayout;
  buttons->addWidget(ChangeSenderInfoButton);
  buttons->addStretch(1);
  for (QPushButton* b : {OkButton, Cancelbutton, Helpbutton}) buttons->addWidget(b);
  layout->addLayout(buttons);

  for (QLineEdit* e : {Recipient, RecipientFax, Regarding, Notes, Codes}) EnterMovesFocus(e);
  connect(OkButton, &QPushButton::clicked, this, &TCreateEditQuickFax::OkButtonClick);
  connect(Cancelbutton, &QPushButton::clicked, this, &QDialog::reject);
  connect(Helpbutton, &QPushButton::clicked, this, [this] { ShowHelpTopic(this, kHelpTopic); });
  connect(AddressButton, &QPushButton::clicked, this, &TCreateEditQuickFax::AddressButtonClick);
  connect(ChangeSenderInfoButton, &QPushButton::clicked, this, &TCreateEditQuickFax::ChangeSenderInfoButtonClick);
  connect(ExplorerButton1, &QPushButton::clicked, this, &TCreateEditQuickFax::ExplorerButton1Click);
  SetSenderHint();
  ShowTemplateName();
}

void TCreateEditQuickFax::SetCoverData(const TCoverData& data) {
  TemplateName = data.TemplateName;
  const std::array<QCheckBox*, 5> boxes{cUrgent, cForReview, cPleaseComment, cPleaseReply, cPleaseRecycle};
  for (size_t i = 0; i < boxes.size(); ++i) boxes[i]->setChecked(data.Flags[i]);
  FaxMessage->setPlainText(data.Message.join(QLatin1Char('\n')));
  ShowTemplateName();
}

TCoverData TCreateEditQuickFax::CoverData() const {
  TCoverData data;
  data.TemplateName = TemplateName;
  data.Flags = Flags();
  data.Message = MessageLines();
  return data;
}

QStringList TCreateEditQuickFax::MessageLines() const {
  const QString text = FaxMessage->toPlainText();
  return text.isEmpty() ? QStringList() : text.split(QLatin1Char('\n'));
}

std::array<bool, 5> TCreateEditQuickFax::Flags() const {
  return {cUrgent->isChecked(), cForReview->isChecked(), cPleaseComment->isChecked(), cPleaseReply->isChecked(),
          cPleaseRecycle->isChecked()};
}

fs::path TCreateEditQuickFax::TemplatePath() const {
  return ResolveFile(CoverTemplateFolder(), TemplateName.toStdString());
}

bool TCreateEditQuickFax::TemplateExists() const {
  std::error_code ec;
  return !TemplateName.isEmpty() && fs::is_regular_file(TemplatePath(), ec);
}

void TCreateEditQuickFax::showEvent(QShowEvent* event) {
  QDialog::showEvent(event);
  SetSenderHint();
  ShowTemplateName();
  // After the window is up, so that the message stands over it.
  QTimer::singleShot(0, this, &TCreateEditQuickFax::WarnMissingTemplate);
}

void TCreateEditQuickFax::WarnMissingTemplate() {
  if (!isVisible() || TemplateExists() || warnedFor_ == TemplateName) return;
  warnedFor_ = TemplateName;
  ShowInfo(this, MissingTemplateText(TemplateName));
}

void TCreateEditQuickFax::SetSenderHint() {
  const TSettings& s = Settings();
  if (s.Name.empty() && s.Company.empty() && s.Fax.empty() && s.Voice.empty()) {
    ChangeSenderInfoButton->setToolTip(kNoSenderInfo);
    return;
  }
  ChangeSenderInfoButton->setToolTip(QString::fromStdString(s.Name + "\n" + s.Company + "\n" + s.Fax + "\n" + s.Voice));
}

void TCreateEditQuickFax::ShowTemplateName() { CurrentQFileLabel->setText(TemplateName); }

void TCreateEditQuickFax::OkButtonClick() {
  if (Recipient->text().isEmpty()) {
    ShowInfo(this, kNoRecipient);
    Recipient->setFocus();
    return;
  }
  if (RecipientFax->text().isEmpty()) {
    ShowInfo(this, kNoRecipientFax);
    RecipientFax->setFocus();
    return;
  }
  if (Regarding->text().isEmpty() && FaxMessage->toPlainText().isEmpty()) {
    ShowInfo(this, kNoSubjectOrMessage);
    Regarding->setFocus();
    return;
  }
  // A cover sheet already made is not to be replaced by a blank page
  // unless the user says so.
  if (!TemplateExists() && !AskYesNoDefaultNo(this, SaveWithoutTemplateQuestion(TemplateName), "Save")) {
    ExplorerButton1->setFocus();
    return;
  }
  accept();
}

void TCreateEditQuickFax::AddressButtonClick() {
  QString name, phone;
  if (!PickFromPhoneBook(this, &name, &phone)) return;
  Recipient->setText(name);
  RecipientFax->setText(phone);
}

void TCreateEditQuickFax::ChangeSenderInfoButtonClick() {
  // The dialog stores the four strings and saves the settings on OK.
  TGetSenderInfo sender(this);
  CentreForm(&sender);
  sender.exec();
  SetSenderHint();
}

void TCreateEditQuickFax::ExplorerButton1Click() {
  TPreviewQuickFaxForms picker(CoverTemplateFolder(), this);
  picker.SelectedName = TemplateName;
  if (picker.exec() != QDialog::Accepted) return;
  TemplateName = picker.SelectedName;
  ShowTemplateName();
}

}  // namespace qv
