/** The update check; the page keeps its message while another section is open. */
export function UpdateSection(props: { busy: boolean; message: string; onCheck: () => void }) {
  return (
    <>
      <h2 className="panel-heading">Yangilanish</h2>
      <button type="button" className="small-button" disabled={props.busy} onClick={props.onCheck}>
        Yangilanishni tekshir
      </button>
      {props.message !== "" && <p className="update-message">{props.message}</p>}
    </>
  );
}
