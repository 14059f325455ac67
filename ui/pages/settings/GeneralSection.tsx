import type { Settings } from "../../shell/types";
import { Choice, Field, FolderField, Switch } from "../../shell/controls";
import { Icon } from "../../shell/Icon";
import { themeOf, type Accent } from "../../shell/theme";
import { HINTS } from "./model";

export type Folder = "save_dir" | "export_dir";

/** The check mark follows the chosen theme. */
const chosenMark = (chosen: boolean) => (chosen ? <Icon name="check" size={14} /> : undefined);

/** Folders, theme and accent, toolbar size, retention and autostart. */
export function GeneralSection(props: {
  values: Settings;
  update: (patch: Partial<Settings>) => void;
  accent: Accent;
  onAccent: (accent: Accent) => void;
  onChooseFolder: (field: Folder, title: string) => void;
  onOpenFolder: (field: Folder) => void;
}) {
  const { values, update } = props;
  return (
    <>
      <FolderField
        label="Saqlash papkasi"
        value={values.save_dir}
        hint={HINTS.saveDir}
        onChoose={() => props.onChooseFolder("save_dir", "Saqlash papkasi")}
        onOpen={() => props.onOpenFolder("save_dir")}
      />
      <FolderField
        label="Saqlash papkasi — Ctrl+S"
        value={values.export_dir}
        hint={HINTS.exportDir}
        onChoose={() => props.onChooseFolder("export_dir", "Saqlash papkasi — Ctrl+S")}
        onOpen={() => props.onOpenFolder("export_dir")}
      />
      <Field label="Tema">
        <Choice
          label="Tema"
          value={themeOf(values.theme)}
          options={[
            { value: "light", text: "Yorug'", icon: chosenMark(themeOf(values.theme) === "light") },
            { value: "dark", text: "To'q", icon: chosenMark(themeOf(values.theme) === "dark") },
          ]}
          onChange={(theme) => update({ theme })}
        />
      </Field>
      <Field label="Aksent">
        <Choice
          label="Aksent"
          value={props.accent}
          options={[
            { value: "molten", text: "Molten", icon: <span className="dot molten" />, tip: "Molten" },
            { value: "ember", text: "Ember", icon: <span className="dot ember" />, tip: "Ember" },
            { value: "lime", text: "Lime", icon: <span className="dot lime" />, tip: "Lime" },
          ]}
          onChange={props.onAccent}
        />
      </Field>
      <Field label="Toolbar o'lchami" hint={HINTS.toolbarSize}>
        <Choice
          label="Toolbar o'lchami"
          value={values.toolbar_size}
          options={[
            { value: "s", text: "S" },
            { value: "m", text: "M" },
            { value: "l", text: "L" },
            { value: "xl", text: "XL" },
          ]}
          onChange={(toolbar_size) => update({ toolbar_size })}
        />
      </Field>
      <Field label="Saqlash muddati (retention)" hint={HINTS.retention}>
        <Choice
          label="Saqlash muddati (retention)"
          value={values.retention}
          options={[
            { value: "never", text: "Hech qachon" },
            { value: "7", text: "7 kun" },
            { value: "30", text: "30 kun" },
            { value: "90", text: "90 kun" },
          ]}
          onChange={(retention) => update({ retention })}
        />
      </Field>
      <Field label="Tizim bilan ishga tushish">
        <Switch
          label="Tizim bilan ishga tushish"
          on={values.autostart}
          text={values.autostart ? "Autostart yoqilgan" : "Autostart o'chiq"}
          onChange={(autostart) => update({ autostart })}
        />
      </Field>
    </>
  );
}
