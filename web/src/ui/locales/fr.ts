import type { Messages } from "./en";

// French.
export const fr: Messages = {
  install: "Installer",
  hint_user_license_policy:
    "J'accepte le <0>Contrat de licence utilisateur final</0> et la <1>Politique de confidentialité</1> de $t(app_domain)",
  hint_error_sapce_mb:
    "Veuillez vous assurer que l'appareil dispose d'au moins {{size}} d'espace disponible et des droits d'écriture nécessaires à l'installation.",
  ok: "OK",
  hint_installer_step_info: "Récupération des informations d'installation...",
  hint_installer_step_download: "Téléchargement...",
  hint_installer_step_verify_file: "Vérification de l'intégrité du fichier...",
  hint_installer_step_install: "Installation...",
  hint_installer_step_clean: "Nettoyage...",
  hint_install_carousel_1:
    "Convertissez et téléchargez de la musique haute qualité depuis toutes les grandes plateformes.",
  hint_install_carousel_2: "100\u00a0% sûr\u00a0: aucun virus, aucun logiciel malveillant.",
  hint_install_carousel_3: "Rapide et fiable — téléchargements jusqu'à 35× plus rapides",
  install_faild: "Échec de l'installation",
  hint_error_step_info: "Impossible d'obtenir les informations d'installation.",
  hint_error_step_download: "Échec du téléchargement du programme d'installation.",
  hint_error_step_verify_file: "La vérification de l'intégrité du fichier a échoué.",
  hint_error_step_install: "L'installation du programme a échoué.",
  hint_error_step_unkonw: "Erreur inconnue.",
  hint_error_sapce: "L'espace disque de l'appareil est insuffisant. Veuillez supprimer les fichiers inutiles.",
  retry: "Réessayer",
  quit: "Quitter",
  quit_install: "Quitter l'installation",
  hint_quit_install: "Voulez-vous vraiment quitter l'installation\u00a0? Le processus sera interrompu.",
  continue: "Continuer",
  install_complete: "Installation terminée\u00a0!",
  hint_install_finished: "Bienvenue dans $t(app_name)",
  start_now: "Commencer maintenant",
  close: "Fermer",
  language: "Langue",
  no_space_title: "Espace disque insuffisant",
  installing_title: "Installation de $t(app_name)",
  pause_carousel: "Mettre le diaporama en pause",
  play_carousel: "Lire le diaporama",
};
