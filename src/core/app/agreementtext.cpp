/*
 * Supplies the Italian end-user agreement as one fixed string. It has a title line, then ten
 * numbered sections separated by blank lines: acceptance, terms of use, restrictions, personal
 * data and privacy, warranty, liability, updates, termination, governing law and contacts.
 */
#include "app/agreementtext.h"

namespace gavrello {

// Takes no input and reads no state, so every call returns the same text.
QString agreementText()
{
    // The adjacent literals join into a single string at compile time. The title and every section
    // except the last end with a blank line, so the text has no trailing newline. Section 1 names
    // the "Rifiuto" choice, and section 4 lists what the program contacts: paired devices on the
    // local network, map tile servers and the place search service.
    return QStringLiteral(
        "CONTRATTO DI LICENZA CON L'UTENTE FINALE DI GAVRELLO\n\n"
        "1. Accettazione\n"
        "Installando o usando Gavrello accetti i termini di questo contratto. Se non li accetti, scegli \"Rifiuto\": "
        "il programma si chiude e non viene usato.\n\n"
        "2. Termini d'uso\n"
        "Gavrello ti è concesso in licenza, non venduto, per catalogare, proteggere e consultare i tuoi file "
        "personali sui computer e sui dispositivi di tua proprietà o che hai diritto di usare.\n\n"
        "3. Restrizioni\n"
        "Non puoi rivendere, noleggiare o distribuire Gavrello, né usarlo per accedere a file di altre persone senza "
        "il loro consenso o per scopi contrari alla legge.\n\n"
        "4. Dati personali e privacy\n"
        "Il catalogo dei tuoi file, le miniature e i registri restano sul tuo computer. Gavrello comunica solo con i "
        "dispositivi che hai accoppiato sulla tua rete locale, con i server delle mappe per mostrare le tessere della "
        "mappa e, quando cerchi un luogo, con il servizio di ricerca geografica. Nessun file viene inviato a terzi.\n\n"
        "5. Garanzia\n"
        "Gavrello è fornito \"così com'è\", senza garanzie di alcun tipo, esplicite o implicite, incluse quelle di "
        "idoneità a uno scopo particolare. Conserva sempre almeno una copia di sicurezza dei file importanti.\n\n"
        "6. Responsabilità\n"
        "Nei limiti consentiti dalla legge, gli autori non rispondono di danni diretti o indiretti, perdite di dati o "
        "mancati guadagni derivanti dall'uso o dall'impossibilità di usare Gavrello.\n\n"
        "7. Aggiornamenti\n"
        "Gli aggiornamenti possono cambiare o togliere funzioni. Le versioni aggiornate sono regolate da questo "
        "contratto, salvo che siano accompagnate da termini diversi.\n\n"
        "8. Cessazione\n"
        "La licenza termina automaticamente se violi questi termini. Alla cessazione devi smettere di usare Gavrello "
        "e rimuoverlo; i tuoi file e il loro catalogo restano tuoi.\n\n"
        "9. Legge applicabile\n"
        "Questo contratto è regolato dalla legge italiana. Per ogni controversia è competente il foro del luogo di "
        "residenza dell'utente consumatore.\n\n"
        "10. Contatti\n"
        "Per domande su questo contratto o sul trattamento dei dati scrivi all'indirizzo indicato nella pagina del "
        "programma.");
}

} // namespace gavrello
