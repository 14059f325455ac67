// Stand-in until the editor window page lands; keeps the route and its own chunk.
export default function EditorPage() {
  return <main data-page="editor" />;
}
